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

class JsonWriter {
 public:
  // Appends to out; indent < 0 writes compact text on one line, else each
  // member and element on a line of its own, indented by that many spaces
  // per level.
  explicit JsonWriter(std::string& out, int indent = -1) : out_(out), indent_(indent) {}

  void BeginObject() { open('{'); }
  void EndObject() { close('}'); }
  void BeginArray() { open('['); }
  void EndArray() { close(']'); }
  // The next member's key; its value follows.
  void Key(std::string_view key);

  void String(std::string_view text);
  void Int(int64_t n);
  void Uint(uint64_t n);
  void Bool(bool b);
  void Null();

  // A JSON string literal for text, as String writes it.
  static void AppendQuoted(std::string& out, std::string_view text);

 private:
  void beforeValue();
  void newline(size_t depth);
  void open(char c);
  void close(char c);

  std::string& out_;
  const int indent_;
  // Per open container: whether it holds anything yet.
  std::vector<bool> filled_;
  bool afterKey_ = false;
};

}  // namespace pel
