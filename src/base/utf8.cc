/*
 * Checks, decodes and encodes UTF-8 one sequence at a time. Every check goes through
 * MatchSequence, which takes the sequence length from the lead byte, narrows the allowed range of
 * the second byte for the leads that need it, and counts how many bytes conform. The
 * sequence-length, ill-formed-length, decoding and escaping functions all read that one result,
 * and AppendUtf8 is the encoding direction.
 */
#include "base/utf8.h"

namespace pel {

namespace {

// Matches text against the well-formed sequences: returns the sequence's
// length and how many of its bytes matched (equal when valid).
struct Match {
  size_t length = 0;
  size_t matched = 0;
};

Match MatchSequence(std::string_view text) {
  if (text.empty()) return {};
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(0);
  // An ASCII byte is a complete one-byte sequence.
  if (b0 < 0x80) return {1, 1};
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes, C0, C1 and F5 to FF never start a sequence, so they give length 1 with
    // nothing matched.
    return {1, 0};
  }
  size_t matched = 1;
  // Only the second byte has a range that depends on the lead. For E0 80 the test against A0 to BF
  // fails, matched stays 1, and the ill-formed part is the lead alone.
  if (matched < text.size() && byte(1) >= low && byte(1) <= high) ++matched;
  while (matched > 1 && matched < length && matched < text.size() && (byte(matched) & 0xC0) == 0x80) ++matched;
  return {length, matched};
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  const Match m = MatchSequence(text);
  // Empty text gives length 0 and matched 0, so it returns 0 as well.
  return m.matched == m.length ? m.length : 0;
}

size_t Utf8IllFormedLength(std::string_view text) {
  const Match m = MatchSequence(text);
  // A byte that cannot lead a sequence (matched 0) still counts as one ill-formed byte, so callers
  // always advance.
  return m.matched == 0 ? 1 : m.matched;
}

std::string EscapeInvalidUtf8(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (const size_t len = Utf8SequenceLength(text.substr(i)); len > 0) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    // Each bad byte is escaped on its own: a truncated E2 82 becomes "\xe2\x82", and the scan
    // picks up again at the next byte.
    const auto byte = static_cast<unsigned char>(text[i++]);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  const size_t len = Utf8SequenceLength(text.substr(i));
  if (len == 0) return 0;
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The lead byte keeps only its payload bits, chosen by length, and each continuation byte adds
  // six more: C3 A9 gives 3 << 6 | 0x29 = U+00E9.
  cp = static_cast<unsigned char>(text[i]) & kLeadMask[len];
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The branch follows the code point's bit count: up to 7 bits take one byte, 11 take two, 16
  // take three and 21 take four.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace pel
