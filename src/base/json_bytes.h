// Shared by the JSON reader and writer: eight bytes of a string at a time.
#pragma once

#include <cstdint>

namespace pel::json_bytes {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

constexpr uint64_t zeroBytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// Whether any of eight bytes of a string needs a closer look: a quote, a
// backslash, a control character or a byte of a multi-byte sequence. All
// others stand for themselves, in JSON text and in the string alike.
constexpr bool Special(uint64_t w) {
  return (zeroBytes(w ^ (kOnes * '"')) | zeroBytes(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHighs) |
          (w & kHighs)) != 0;
}

}  // namespace pel::json_bytes
