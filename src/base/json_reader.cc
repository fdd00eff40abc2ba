#include "base/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/json_bytes.h"
#include "base/utf8.h"

namespace pel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()), base_(text.data()) {}

JsonReader::JsonReader(Source source, size_t piece)
    : source_(std::move(source)),
      buffer_(std::max<size_t>(piece, 16), '\0'),
      p_(nullptr),
      end_(nullptr),
      base_(nullptr) {
  p_ = end_ = base_ = buffer_.data();
}

bool JsonReader::Fill() {
  if (!source_ || source_error_) return false;
  // In memory lies buffer_ from base_ on; the text before keep is done.
  const size_t keep = static_cast<size_t>((mark_ != nullptr ? mark_ : p_) - base_);
  const size_t at = static_cast<size_t>(p_ - base_);
  const size_t kept = static_cast<size_t>(end_ - base_) - keep;
  // A token longer than the buffer (a very long number) makes it grow.
  if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  char* const start = buffer_.data();
  std::memmove(start, start + keep, kept);
  offset_ += keep;
  base_ = start;
  p_ = start + (at - keep);
  if (mark_ != nullptr) mark_ = start;
  end_ = start + kept;
  auto n = source_(start + kept, buffer_.size() - kept);
  if (!n) {
    source_error_ = n.error();
    return false;
  }
  if (*n == 0) {
    source_ = nullptr;
    return false;
  }
  end_ += *n;
  return true;
}

bool JsonReader::Have(size_t n) {
  while (static_cast<size_t>(end_ - p_) < n)
    if (!Fill()) return false;
  return true;
}

void JsonReader::SkipSpace() {
  while (More() && IsSpace(*p_)) ++p_;
}

std::unexpected<Error> JsonReader::Fail(std::string_view what) const {
  if (source_error_) return std::unexpected(*source_error_);
  return pel::Fail("invalid JSON at byte " + std::to_string(offset_ + (p_ - base_)) + ": " + std::string(what));
}

Status JsonReader::Expect(char c) {
  SkipSpace();
  if (p_ == end_ || *p_ != c) return Fail(std::string("expected '") + c + "'");
  ++p_;
  return Ok();
}

Result<JsonType> JsonReader::Peek() {
  SkipSpace();
  if (p_ == end_) return Fail("unexpected end of the text");
  switch (*p_) {
    case '{':
      return JsonType::Object;
    case '[':
      return JsonType::Array;
    case '"':
      return JsonType::String;
    case 't':
    case 'f':
      return JsonType::Bool;
    case 'n':
      return JsonType::Null;
    default:
      if (*p_ == '-' || IsDigit(*p_)) return JsonType::Number;
      return Fail("unexpected character");
  }
}

Status JsonReader::Enter(char c) {
  PEL_TRY(Expect(c));
  open_.push_back(c);
  return Ok();
}

Status JsonReader::EnterObject() { return Enter('{'); }
Status JsonReader::EnterArray() { return Enter('['); }

Result<bool> JsonReader::Next(char open, char close) {
  if (open_.empty() || (open_.back() != open && open_.back() != close)) return Fail("not where that is read");
  SkipSpace();
  if (p_ < end_ && *p_ == close) {
    ++p_;
    open_.pop_back();
    return false;
  }
  // After the first member or element comes a comma.
  if (open_.back() == close) {
    if (p_ == end_ || *p_ != ',') return Fail(std::string("expected ',' or '") + close + "'");
    ++p_;
  }
  open_.back() = close;
  return true;
}

Result<bool> JsonReader::NextKey(std::string& key) {
  PEL_ASSIGN_OR_RETURN(const bool more, Next('{', '}'));
  if (!more) return false;
  PEL_TRY(ReadString(key));
  PEL_TRY(Expect(':'));
  return true;
}

Result<bool> JsonReader::NextItem() { return Next('[', ']'); }

Status JsonReader::ReadString(std::string& out) {
  SkipSpace();
  if (p_ == end_ || *p_ != '"') return Fail("expected a string");
  ++p_;
  out.clear();
  for (;;) {
    // Plain text is copied in runs; most strings are one run.
    const char* run = p_;
    p_ = json_bytes::PlainRunEnd(p_, end_);
    out.append(run, static_cast<size_t>(p_ - run));
    if (p_ == end_) {
      if (!Fill()) return Fail("unterminated string");
      continue;
    }
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return Ok();
    }
    if (c == '\\') {
      PEL_TRY(Escape(out));
    } else if (c < 0x20) {
      return Fail("control character in a string");
    } else {
      PEL_TRY(Utf8Sequence(out));
    }
  }
}

Status JsonReader::Utf8Sequence(std::string& out) {
  Have(4);  // fewer at the very end, where a cut-off sequence is invalid
  const size_t n = Utf8SequenceLength(std::string_view(p_, end_ - p_));
  if (n == 0) return Fail("invalid UTF-8");
  out.append(p_, n);
  p_ += n;
  return Ok();
}

Status JsonReader::Escape(std::string& out) {
  if (!Have(2)) return Fail("unterminated string");
  const char c = p_[1];
  p_ += 2;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out += c;
      return Ok();
    case 'b':
      out += '\b';
      return Ok();
    case 'f':
      out += '\f';
      return Ok();
    case 'n':
      out += '\n';
      return Ok();
    case 'r':
      out += '\r';
      return Ok();
    case 't':
      out += '\t';
      return Ok();
    case 'u':
      break;
    default:
      return Fail("invalid escape");
  }
  auto hex4 = [this](char32_t& unit) -> Status {
    if (!Have(4)) return Fail("invalid \\u escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = HexValue(p_[i]);
      if (v < 0) return Fail("invalid \\u escape");
      unit = unit << 4 | static_cast<char32_t>(v);
    }
    p_ += 4;
    return Ok();
  };
  char32_t cp;
  PEL_TRY(hex4(cp));
  if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("lone low surrogate");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (!Have(2) || p_[0] != '\\' || p_[1] != 'u') return Fail("high surrogate without its low one");
    p_ += 2;
    char32_t low;
    PEL_TRY(hex4(low));
    if (low < 0xDC00 || low > 0xDFFF) return Fail("high surrogate without its low one");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(out, cp);
  return Ok();
}

Status JsonReader::Number(std::string_view& digits, bool& integral) {
  SkipSpace();
  // The whole number stays in memory while it is read.
  mark_ = p_;
  auto digit_run = [this] {
    bool any = false;
    while (More() && IsDigit(*p_)) ++p_, any = true;
    return any;
  };
  auto next = [this](char c) { return More() && *p_ == c; };
  Status ok = Ok();
  if (next('-')) ++p_;
  if (next('0')) {
    ++p_;
  } else if (!More() || *p_ < '1' || *p_ > '9') {
    ok = Fail("invalid number");
  } else {
    digit_run();
  }
  integral = true;
  if (ok && next('.')) {
    ++p_;
    if (!digit_run()) ok = Fail("invalid number");
    integral = false;
  }
  if (ok && (next('e') || next('E'))) {
    ++p_;
    if (next('+') || next('-')) ++p_;
    if (!digit_run()) ok = Fail("invalid number");
    integral = false;
  }
  // Valid until the text is next brought in.
  digits = std::string_view(mark_, p_ - mark_);
  mark_ = nullptr;
  return ok;
}

Result<int64_t> JsonReader::ReadInt64() {
  std::string_view digits;
  bool integral = false;
  PEL_TRY(Number(digits, integral));
  int64_t n = 0;
  if (!integral || std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc())
    return Fail("not an integer in range");
  return n;
}

Result<uint64_t> JsonReader::ReadUint64() {
  std::string_view digits;
  bool integral = false;
  PEL_TRY(Number(digits, integral));
  if (integral && digits == "-0") return uint64_t{0};
  uint64_t n = 0;
  if (!integral || digits.starts_with('-') ||
      std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc())
    return Fail("not an integer in range");
  return n;
}

Status JsonReader::Literal(std::string_view word) {
  SkipSpace();
  if (!Have(word.size()) || std::string_view(p_, word.size()) != word) return Fail("invalid literal");
  p_ += word.size();
  return Ok();
}

Result<bool> JsonReader::ReadBool() {
  SkipSpace();
  if (p_ < end_ && *p_ == 't') {
    PEL_TRY(Literal("true"));
    return true;
  }
  if (p_ < end_ && *p_ == 'f') {
    PEL_TRY(Literal("false"));
    return false;
  }
  return Fail("expected true or false");
}

Result<bool> JsonReader::ReadNull() {
  SkipSpace();
  if (p_ == end_ || *p_ != 'n') return false;
  PEL_TRY(Literal("null"));
  return true;
}

Status JsonReader::Skip() {
  const size_t depth = open_.size();
  std::string scratch;
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const JsonType type, Peek());
    switch (type) {
      case JsonType::Object:
        PEL_TRY(EnterObject());
        break;
      case JsonType::Array:
        PEL_TRY(EnterArray());
        break;
      case JsonType::String:
        PEL_TRY(ReadString(scratch));
        break;
      case JsonType::Number: {
        std::string_view digits;
        bool integral;
        PEL_TRY(Number(digits, integral));
        break;
      }
      case JsonType::Bool:
        PEL_TRY(ReadBool());
        break;
      case JsonType::Null:
        PEL_TRY(ReadNull());
        break;
    }
    // On to the next value still to read, or back out to where it began.
    for (;;) {
      if (open_.size() == depth) return Ok();
      const bool object = open_.back() == '{' || open_.back() == '}';
      PEL_ASSIGN_OR_RETURN(const bool more, object ? NextKey(scratch) : NextItem());
      if (more) break;
    }
  }
}

Status JsonReader::Finish() {
  SkipSpace();
  if (!open_.empty()) return Fail("unexpected end of the text");
  if (p_ != end_) return Fail("unexpected text after the value");
  if (source_error_) return std::unexpected(*source_error_);
  return Ok();
}

}  // namespace pel
