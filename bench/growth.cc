// Benchmark driver: the growth report of a scan of ROOT against the history
// in the data folder (XDG_DATA_HOME), as the app computes it on every state
// answer; prints how many ids changed.
//
// usage: growth ROOT
#include <cstdio>

#include "app/session.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: growth ROOT\n");
    return 2;
  }
  auto s = pel::app::NewSession();
  if (!s) {
    std::fprintf(stderr, "growth: %s\n", s.error().message.c_str());
    return 1;
  }
  pel::scan::Report now;
  now.scanned_at = pel::Now();
  now.roots = std::vector<std::string>{argv[1]};
  for (const char* id : {"npm-cache", "pip-cache", "uv-cache", "huggingface-hub", "node-modules"})
    now.items.push_back({.id = id, .name = id, .bytes = int64_t{1} << 40});
  std::printf("%zu ids grew or shrank\n", s->Growth(now).size());
  return 0;
}
