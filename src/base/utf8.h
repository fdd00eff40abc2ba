// UTF-8 at the byte level: checking, decoding and encoding one code point,
// as the JSON reader and writer and the text helpers need it. Valid means
// well-formed as the Unicode standard's table of byte sequences has it (no
// overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pel {

// The length of the valid sequence text begins with, or 0 when it begins
// with an ill-formed one (or is empty).
size_t Utf8SequenceLength(std::string_view text);

// For text that begins with an ill-formed sequence: how many bytes of it
// form its longest start that could have begun a valid sequence (at least
// 1). Writers put one U+FFFD in place of those bytes, the practice the
// Unicode standard recommends, and go on after them.
size_t Utf8IllFormedLength(std::string_view text);

// Decodes the code point at text[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp);

// The text with every byte that is not part of a valid sequence written as
// "\x" and two lower-case hex digits, for messages that quote outside
// bytes yet must stay UTF-8.
std::string EscapeInvalidUtf8(std::string_view text);

// Appends cp (at most U+10FFFF, not a surrogate) in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace pel
