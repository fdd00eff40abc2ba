// Shared by the JSON reader and writer: eight bytes of a string at a time.
#pragma once

#include <cstdint>

namespace pel::json_bytes {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

constexpr uint64_t ZeroBytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// Whether any of eight bytes of a string needs a closer look: a quote, a
// backslash, a control character or a byte of a multi-byte sequence. All
// others stand for themselves, in JSON text and in the string alike.
constexpr bool Special(uint64_t w) {
  return (ZeroBytes(w ^ (kOnes * '"')) | ZeroBytes(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHighs) |
          (w & kHighs)) != 0;
}

// The end of the run of string bytes from p on that stand for themselves:
// the first that is a quote, a backslash, a control character or part of a
// multi-byte sequence, or end.
inline const char* PlainRunEnd(const char* p, const char* end) {
  for (uint64_t w; end - p >= 8; p += 8) {
    __builtin_memcpy(&w, p, 8);
    if (Special(w)) break;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++p;
  }
  return p;
}

}  // namespace pel::json_bytes
