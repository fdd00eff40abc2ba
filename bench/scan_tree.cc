// Benchmark driver: one full scan run (built-in catalogue, the tree as the
// only root) and a one-line summary of what it found. Each --exclude adds a
// pattern, as scan --exclude does, for measuring what matching costs.
//
// usage: scan_tree PATH [--exclude GLOB]...
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "paths/glob.h"
#include "scan/run.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: scan_tree PATH [--exclude GLOB]...\n");
    return 2;
  }
  std::vector<pel::paths::Glob> exclude;
  for (int i = 2; i + 1 < argc; i += 2) {
    auto glob = pel::paths::Glob::Parse(argv[i + 1], "/nonexistent-home");
    if (std::string(argv[i]) != "--exclude" || !glob) {
      std::fprintf(stderr, "usage: scan_tree PATH [--exclude GLOB]...\n");
      return 2;
    }
    exclude.push_back(std::move(*glob));
  }
  auto entries = pel::catalog::Load(pel::catalog::BuiltinFolder());
  if (!entries) {
    std::fprintf(stderr, "scan_tree: %s\n", entries.error().message.c_str());
    return 1;
  }
  pel::scan::Options options;
  options.defs = std::move(*entries);
  options.roots = std::vector<std::string>{argv[1]};
  options.exclude = std::move(exclude);
  const pel::scan::Report result = pel::scan::Run(options);
  long long bytes = 0;
  for (const auto& item : result.items) bytes += item.bytes;
  std::printf("%zu items, %lld bytes in items, %lld folders read, %zu warnings\n", result.items.size(), bytes,
              static_cast<long long>(result.dirs_scanned), result.warnings.size());
  return 0;
}
