/*
 * Writes JSON into the caller's string as each value arrives, with no document kept. BeforeValue
 * puts in the comma and line break a value needs, using two pieces of state: filled_, with one
 * flag per open container that is set once it holds anything, and after_key_, which Key sets so
 * that the value after it gets no separator. Open and Close push and pop those flags. Strings go
 * through AppendQuoted. Callers must pair each Begin with its End and follow each Key with exactly
 * one value.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cstring>

#include "base/json_bytes.h"
#include "base/utf8.h"

namespace pel {

namespace {

void AppendNumber(std::string& out, auto n) {
  // The longest value, INT64_MIN, takes 20 characters, so to_chars always fits in 24 and its
  // result is not checked.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

// Bytes that stand for themselves in JSON, with the markup characters
// escaped when asked.
void AppendPlain(std::string& out, const char* p, const char* end, JsonMarkup markup) {
  if (markup == JsonMarkup::Raw) {
    out.append(p, end);
    return;
  }
  for (; p < end; ++p) {
    switch (*p) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += *p;
    }
  }
}

}  // namespace

// Alternates two steps: it copies a run of bytes that need no escape, then handles the byte that
// ended the run. Valid UTF-8 is kept whole, and one U+FFFD replaces each ill-formed stretch, so a
// cut "\xf0\x9f\x98" at the end (ill-formed length 3) becomes a single U+FFFD.
void JsonWriter::AppendQuoted(std::string& out, std::string_view text, JsonMarkup markup) {
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    p = json_bytes::PlainRunEnd(p, end);
    AppendPlain(out, run, p, markup);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const std::string_view rest(p, end - p);
      if (const size_t n = Utf8SequenceLength(rest)) {
        out.append(p, n);
        p += n;
      } else {
        out += "\xEF\xBF\xBD";
        p += Utf8IllFormedLength(rest);
      }
      continue;
    }
    ++p;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out += '"';
}

void JsonWriter::Newline(size_t depth) {
  out_ += '\n';
  out_.append(depth * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value at the top level has no container, so it gets no separator.
  if (filled_.empty()) return;
  // The first value in a container gets no comma; every later one does.
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  // One indent step for each open container, so a member of the outer object sits at depth 1.
  if (indent_ >= 0) Newline(filled_.size());
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendQuoted(out_, key, markup_);
  // The space after the colon only when indented, as nlohmann's dump writes it.
  out_ += indent_ >= 0 ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::Open(char c) {
  BeforeValue();
  out_ += c;
  filled_.push_back(false);
}

void JsonWriter::Close(char c) {
  const bool filled = filled_.back();
  filled_.pop_back();
  // Only a container that held something breaks the line before its close, at the enclosing depth,
  // so empty ones stay "{}" and "[]".
  if (filled && indent_ >= 0) Newline(filled_.size());
  out_ += c;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendQuoted(out_, text, markup_);
}

void JsonWriter::Int(int64_t n) {
  BeforeValue();
  AppendNumber(out_, n);
}

void JsonWriter::Uint(uint64_t n) {
  BeforeValue();
  AppendNumber(out_, n);
}

void JsonWriter::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

// Copied verbatim: no markup escaping and no checking, so "<" inside it stays as it is.
void JsonWriter::Encoded(std::string_view json_text) {
  BeforeValue();
  out_ += json_text;
}

}  // namespace pel
