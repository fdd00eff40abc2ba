// What the fuzz targets share: the input as text, as a command line, or as a
// file for readers that only take a path, and the way a broken property ends
// the run as a finding. Linux only, like the fuzzing build itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pel::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// The pieces between NUL bytes, as the arguments of a command line.
std::vector<std::string> Args(std::string_view text);

// Splits off the first line (without its "\n"); the rest follows it.
std::pair<std::string_view, std::string_view> FirstLine(std::string_view text);

// A source that gives text at most piece bytes at a time, as a file read in
// pieces does; text must outlive it.
std::function<Result<size_t>(char* buffer, size_t size)> Pieces(std::string_view text, size_t piece);

// A stream that discards what is written (messages the reader prints).
std::FILE* Discard();

// A file in memory that a path-taking reader can open: Write replaces its
// content and gives a path to it. One per target; not thread-safe.
class MemoryFile {
 public:
  MemoryFile();
  const std::string& Write(std::string_view content);

 private:
  int fd_;
  std::string path_;
};

// Reports a broken property of the reader and aborts, which libFuzzer
// records as a crash with the input that caused it.
[[noreturn]] void Finding(const char* what);
inline void Require(bool holds, const char* what) {
  if (!holds) Finding(what);
}

}  // namespace pel::fuzz
