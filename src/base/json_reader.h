// A strict JSON reader that pulls one value at a time out of the text, for
// the readers that meet large or many documents (the last scan, the history):
// nothing is built but what the caller keeps, so reading costs one pass and
// no document tree. RFC 8259 exactly: text must be valid UTF-8, strings may
// hold no raw control characters, escapes (surrogate pairs included) are
// decoded, and nesting of any depth is read and skipped without recursion.
//
// The text is either given whole or pulled from a source piece by piece,
// so that a document of any size is read with the memory of one piece (and
// of its longest number).
//
// Usage: EnterObject, then NextKey until it gives false, reading or
// skipping each member's value in between; arrays alike with EnterArray and
// NextItem; Finish at the end. Once a call has failed the reader must not
// be used further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pel {

enum class JsonType { Null, Bool, Number, String, Array, Object };

class JsonReader {
 public:
  // Fills buffer with up to size bytes of the text and gives how many; 0 at
  // its end.
  using Source = std::function<Result<size_t>(char* buffer, size_t size)>;

  explicit JsonReader(std::string_view text);
  // Pulls the text from source in pieces of piece bytes. A failure of the
  // source fails the call that needed the bytes, with the source's error.
  explicit JsonReader(Source source, size_t piece = 65536);

  // The type of the next value, without reading it.
  Result<JsonType> Peek();

  // Reads "{" and "[".
  Status EnterObject();
  Status EnterArray();
  // Reads the next member's key (and its ":") into key and gives true, or
  // reads the closing "}" and gives false.
  Result<bool> NextKey(std::string& key);
  // Gives true before the next element, or reads the closing "]" and gives
  // false.
  Result<bool> NextItem();

  Status ReadString(std::string& out);
  Result<bool> ReadBool();
  // An integer within T's range; a fraction or an exponent (even 1.0 or
  // 1e2) is not one.
  Result<int64_t> ReadInt64();
  Result<uint64_t> ReadUint64();
  // Reads null and gives true when the next value is null; else reads
  // nothing and gives false.
  Result<bool> ReadNull();
  // Reads over the next value, whatever it holds.
  Status Skip();
  // Checks that only white space is left.
  Status Finish();

  // Where the reader stands, in bytes from the start of the text: after a
  // failed call, the byte where the text went wrong.
  size_t Offset() const { return offset_ + static_cast<size_t>(p_ - base_); }

 private:
  // Brings in more of the text, keeping what lies from mark_ (else from
  // p_) on; false at the end of the text.
  bool Fill();
  // Whether n bytes are there from p_ on, bringing them in if need be.
  bool Have(size_t n);
  bool More() { return p_ < end_ || Fill(); }
  void SkipSpace();
  std::unexpected<Error> Fail(std::string_view what) const;
  Status Expect(char c);
  // Reads the number at the cursor; its text (checked against the grammar)
  // goes to digits, and integral tells whether it has no fraction or
  // exponent.
  Status Number(std::string_view& digits, bool& integral);
  Status Literal(std::string_view word);
  Status Escape(std::string& out);
  Status Utf8Sequence(std::string& out);
  // Opens a container: c is '{' or '['.
  Status Enter(char c);
  // Moves on to the next member or element of the innermost container
  // (opened by open, closed by close): true before it, false after reading
  // the close.
  Result<bool> Next(char open, char close);

  Source source_;
  std::string buffer_;  // the pieces read, from a source
  const char* p_;
  const char* end_;
  const char* base_;  // where the text in memory begins, at offset_
  size_t offset_ = 0;
  const char* mark_ = nullptr;
  std::optional<Error> source_error_;
  // Open containers, innermost last: '{' or '[' while their first member is
  // still to come, '}' or ']' after it.
  std::string open_;
};

}  // namespace pel
