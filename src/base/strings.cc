/*
 * String helpers. The visible forms decode UTF-8 with DecodeUtf8 and test each code point against
 * the sorted kPrintable ranges; any printable code point is copied as it is, any other is escaped
 * in Go's notation, and any byte that is not UTF-8 becomes \xNN. The remaining helpers lower-case
 * UTF-8, join and trim text, escape JSON markup, check UTF-8, and encode Base64url and percent
 * forms.
 */
#include "base/strings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "base/utf8.h"

namespace pel {

namespace {

// Simple lower-case mapping for the scripts people name folders in; other
// code points map to themselves.
char32_t LowerCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  // The Latin-1 capitals, leaving out 0xD7 (the multiplication sign); for example 0xC9 becomes
  // 0xE9.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                            // Latin Extended-A
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    // Most pairs here are even capital then odd small, but in these two stretches the capital is
    // odd, so 0x141 becomes 0x142.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  // These capitals lie 80 below their small letters: 0x401 becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;  // full-width Latin
  return c;
}

}  // namespace

namespace {

struct CodeRange {
  char32_t lo, hi;
};

// IsPrint's binary search needs these ranges sorted by lo.
constexpr CodeRange kPrintable[] = {
#include "base/printable_table.inc"
};

// Go's escape of one code point that is not printable.
void AppendEscaped(std::string& out, char32_t cp) {
  static constexpr std::pair<char32_t, const char*> kShort[] = {
      {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {'\v', "\\v"}};
  for (const auto& [c, escape] : kShort)
    if (cp == c) {
      out += escape;
      return;
    }
  // A C0 control or DEL without a short form gets two hex digits, so 0x1b gives "\x1b"; any other
  // code point gets 4 or 8.
  if (cp < 0x20 || cp == 0x7F)
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
  else if (cp < 0x10000)
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
  else
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
}

// Appends text with every unprintable code point and every byte that is not
// UTF-8 escaped; with quoting, double quotes and backslashes too.
void AppendVisible(std::string& out, std::string_view text, bool quoting) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    // A byte that starts no valid sequence is escaped alone, and decoding starts again at the next
    // byte.
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (quoting && (cp == '"' || cp == '\\')) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (IsPrint(cp)) {
      out.append(text.substr(i, len));
    } else {
      AppendEscaped(out, cp);
    }
    i += len;
  }
}

}  // namespace

bool IsPrint(char32_t cp) {
  // Finds the first range whose lo lies above cp; only the range just before it can hold cp, and
  // it does when cp is no greater than that range's hi.
  const auto after = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), cp,
                                      [](char32_t c, const CodeRange& r) { return c < r.lo; });
  return after != std::begin(kPrintable) && cp <= std::prev(after)->hi;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  AppendVisible(out, text, /*quoting=*/true);
  return out + "\"";
}

std::string EscapeUnprintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendVisible(out, text, /*quoting=*/false);
  return out;
}

// Escapes each line on its own and keeps each '\n' raw, where EscapeUnprintable would write it as
// "\n"; for example "a\n" gives "a\n".
std::string EscapeUnprintableLines(std::string_view text) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    out += EscapeUnprintable(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string Utf8Lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    // A byte that is not UTF-8 is copied unchanged rather than lost.
    if (len == 0) {
      out += text[i++];
      continue;
    }
    AppendUtf8(out, LowerCodePoint(cp));
    i += len;
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool EndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// In JSON text '<', '>' and '&' can only occur inside strings, so the output is still JSON that
// holds the same strings.
std::string EscapeJsonMarkup(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  for (const char c : json_text) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // ASCII bytes need no decoding.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t len = Utf8SequenceLength(text.substr(i));
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Base64Url(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  // Four characters for each started group of three bytes: 4 bytes need 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // A short last group emits n + 1 characters and pads with '='; the single byte 0x4D gives a
    // group of 0x4D0000, which yields "TQ==".
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::string PercentEncode(std::string_view text, std::string_view also_plain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    // Unreserved characters, plus any byte in also_plain, stay as they are; every other byte
    // becomes %XX in upper-case hex, so a space becomes "%20".
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' ||
                       also_plain.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace pel
