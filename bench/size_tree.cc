// Benchmark driver: measures a tree with the product's stand-alone Size and
// prints the byte count (and, with -v, folder counters of a shared sizer).
//
// usage: size_tree [-v] PATH
#include <cstdio>
#include <cstring>

#include "scan/sizer.h"

int main(int argc, char** argv) {
  const bool verbose = argc == 3 && std::strcmp(argv[1], "-v") == 0;
  if (argc != 2 && !verbose) {
    std::fprintf(stderr, "usage: size_tree [-v] PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  if (!verbose) {
    std::printf("%lld\n", static_cast<long long>(pel::scan::Size(path).bytes));
    return 0;
  }
  pel::scan::Sizer sizer;
  const pel::scan::Measurement m = sizer.size(path);
  std::printf("%lld bytes, %lld folders, %lld skipped, %d threads of %d\n", static_cast<long long>(m.bytes),
              static_cast<long long>(sizer.Dirs()), static_cast<long long>(sizer.Skipped()), sizer.Threads(),
              sizer.Capacity());
  return 0;
}
