// Benchmark driver: the streamed SHA-256 that compares large model files,
// printed as sha256sum prints it, so the two can be timed on one file.
//
// usage: digest_file PATH
#include <cstdio>

#include "platform/digest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: digest_file PATH\n");
    return 2;
  }
  auto digest = pel::platform::Sha256File(argv[1]);
  if (!digest) {
    std::fprintf(stderr, "digest_file: %s\n", digest.error().message.c_str());
    return 1;
  }
  for (unsigned char b : *digest) std::printf("%02x", b);
  std::printf("  %s\n", argv[1]);
  return 0;
}
