// Small string helpers shared by every module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pel {

// Go's strconv.IsPrint: letters, marks, numbers, punctuation, symbols and
// the ASCII space (Unicode 15.0). Other spaces, control and format
// characters (U+00A0, U+200B to U+200F, the bidirectional overrides),
// private-use and unassigned code points are not printable.
bool IsPrint(char32_t cp);

// Go's %q: double-quoted, with backslash escapes for quotes, backslashes,
// every code point IsPrint refuses and bytes that are not valid UTF-8.
std::string Quote(std::string_view text);

// Text from outside (a name on disk, an argument) made safe to show on a
// terminal: what Quote escapes, but without the quotes, and with double
// quotes and backslashes left as they are. No escape sequence, control
// character or bidirectional override reaches the terminal raw.
std::string EscapeUnprintable(std::string_view text);

// EscapeUnprintable of each line, keeping the line breaks: for messages that
// join several failures one per line.
std::string EscapeUnprintableLines(std::string_view text);

// ASCII-only lower-casing (file names on POSIX keep other bytes as they are).
std::string AsciiLower(std::string_view text);

// Unicode simple lower-casing of UTF-8 text, one code point at a time;
// invalid bytes are kept unchanged.
std::string Utf8Lower(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// Removes leading and trailing spaces, tabs, CR and LF.
std::string_view TrimSpace(std::string_view text);

// JSON text with "<", ">" and "&" written as \u003c, \u003e, \u0026, as
// the program's JSON files carry them (safe to embed in a page).
std::string EscapeJsonMarkup(std::string_view json_text);

// RFC 4648 base64 with the URL-safe alphabet ("-" and "_" for "+" and "/"),
// padded with "=".
std::string Base64Url(std::string_view bytes);

// RFC 3986 percent-encoding: every byte but ASCII letters, digits, "-._~"
// and those in also_plain becomes %XX (upper-case hex).
std::string PercentEncode(std::string_view text, std::string_view also_plain);

// True when the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace pel
