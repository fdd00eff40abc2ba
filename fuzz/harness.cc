/*
 * Turns a fuzz input into what the targets consume: NUL-separated arguments, a first line and its
 * rest, a source that hands out text in bounded pieces, a discarding stream, and a memfd file
 * reachable by path. Require sends a broken property to Finding, which prints it and aborts so
 * libFuzzer keeps the input.
 */
#include "fuzz/harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pel::fuzz {

std::vector<std::string> Args(std::string_view text) {
  std::vector<std::string> args;
  // Using <= gives an empty text one empty argument, and a final NUL a trailing empty one: "a\0"
  // gives {"a", ""}.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::pair<std::string_view, std::string_view> FirstLine(std::string_view text) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

std::function<Result<size_t>(char*, size_t)> Pieces(std::string_view text, size_t piece) {
  return [text, piece, at = size_t{0}](char* buffer, size_t size) mutable -> Result<size_t> {
    // Capped by piece, buffer and what remains, so it returns 0 once text is used up.
    const size_t n = std::min({piece, size, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
}

std::FILE* Discard() {
  static std::FILE* const kSink = std::fopen("/dev/null", "w");
  return kSink;
}

// A memfd reached through /proc: no file is left behind, whatever way the
// fuzzer ends.
MemoryFile::MemoryFile() : fd_(memfd_create("pellarund-fuzz", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
  Require(fd_ >= 0, "memfd_create failed");
}

const std::string& MemoryFile::Write(std::string_view content) {
  // Truncating first keeps a shorter input from leaving the previous input's tail behind.
  Require(ftruncate(fd_, 0) == 0, "ftruncate failed");
  Require(pwrite(fd_, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()), "pwrite failed");
  return path_;
}

void Finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace pel::fuzz
