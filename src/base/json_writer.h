// Writes JSON text straight into a string, value by value, without building
// a document first: the writers of large documents (the last scan) keep no
// second copy of what they write. The text is the one nlohmann's dump gives
// (compact, or indented with ", " line breaks), bytes that are not valid
// UTF-8 replaced by U+FFFD, so it always reads back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// Escaped writes "<", ">" and "&" inside strings as \u003c, \u003e and
// \u0026: text that a browser page takes in can then never close a script
// element or open markup, whatever a path or message holds.
enum class JsonMarkup { Raw, Escaped };

class JsonWriter {
 public:
  // Appends to out; indent < 0 writes compact text on one line, else each
  // member and element on a line of its own, indented by that many spaces
  // per level.
  explicit JsonWriter(std::string& out, int indent = -1, JsonMarkup markup = JsonMarkup::Raw)
      : out_(out), indent_(indent), markup_(markup) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The next member's key; its value follows.
  void Key(std::string_view key);

  void String(std::string_view text);
  void Int(int64_t n);
  void Uint(uint64_t n);
  void Bool(bool b);
  void Null();
  // A value that is JSON text already (a record written by its own
  // encoder), taken as it is.
  void Encoded(std::string_view json_text);

  // A JSON string literal for text, as String writes it.
  static void AppendQuoted(std::string& out, std::string_view text, JsonMarkup markup = JsonMarkup::Raw);

 private:
  void BeforeValue();
  void Newline(size_t depth);
  void Open(char c);
  void Close(char c);

  std::string& out_;
  const int indent_;
  const JsonMarkup markup_;
  // Per open container: whether it holds anything yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace pel
