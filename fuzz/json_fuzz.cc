// The JSON reader and writer against nlohmann's, whose text they replaced for
// the large documents. nlohmann's parser gives the values of a document in
// order; the reader, given the text whole and in small pieces, must accept
// exactly the documents it accepts and give the same values, and what the
// writer makes of them must read back the same. The input as one string must
// be quoted as nlohmann quotes it (bytes that are not UTF-8 replaced) and
// read back to itself when it is UTF-8, and quoted with markup escaped as
// the dump then escaped by EscapeJsonMarkup.
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "fuzz/harness.h"

namespace {

using nlohmann::json;
using pel::fuzz::Require;

struct Event {
  enum Kind { Null, Bool, Int, Uint, Float, String, Key, BeginObject, EndObject, BeginArray, EndArray } kind;
  std::string text;  // a string's or key's content
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  bool boolean = false;

  bool operator==(const Event&) const = default;
};

// nlohmann's parser, recording what it meets.
class Recorder : public nlohmann::json_sax<json> {
 public:
  std::vector<Event> events;
  bool has_float = false;

  bool null() override { return Add({Event::Null}); }
  bool boolean(bool b) override { return Add({Event::Bool, {}, 0, 0, b}); }
  // nlohmann gives "-0" as a signed zero, every other non-negative number as
  // unsigned: a zero is a zero, whichever way it was written.
  bool number_integer(number_integer_t n) override { return n == 0 ? number_unsigned(0) : Add({Event::Int, {}, n}); }
  bool number_unsigned(number_unsigned_t n) override { return Add({Event::Uint, {}, 0, n}); }
  bool number_float(number_float_t, const string_t&) override {
    has_float = true;
    return Add({Event::Float});
  }
  bool string(string_t& s) override { return Add({Event::String, s}); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Add({Event::BeginObject}); }
  bool key(string_t& s) override { return Add({Event::Key, s}); }
  bool end_object() override { return Add({Event::EndObject}); }
  bool start_array(std::size_t) override { return Add({Event::BeginArray}); }
  bool end_array() override { return Add({Event::EndArray}); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    out_of_range = std::string_view(e.what()).find("number overflow") != std::string_view::npos;
    return false;
  }
  // nlohmann refuses a number too large for a double, which the grammar
  // allows and the reader passes over.
  bool out_of_range = false;

 private:
  bool Add(Event e) {
    events.push_back(std::move(e));
    return true;
  }
};

// The events of text, or nullopt when nlohmann refuses it; a refusal for a
// number out of range only sets out_of_range.
std::optional<Recorder> Parse(std::string_view text, bool* out_of_range = nullptr) {
  Recorder recorder;
  if (!json::sax_parse(text.begin(), text.end(), &recorder)) {
    if (out_of_range != nullptr) *out_of_range = recorder.out_of_range;
    return std::nullopt;
  }
  return recorder;
}

bool Succeeded(const pel::Status& status) { return status.has_value(); }
template <class T>
bool Gives(const pel::Result<T>& result, const T& expected) {
  return result.has_value() && *result == expected;
}

// Reads the document with reader, step by step as the events say; false at
// the first step that fails or reads otherwise.
bool ReadsAs(pel::JsonReader& reader, const std::vector<Event>& events) {
  std::vector<char> open;  // '{' or '[' per open container
  std::string text;
  for (const Event& e : events) {
    if (e.kind == Event::EndObject) {
      if (!Gives(reader.NextKey(text), false)) return false;
      open.pop_back();
      continue;
    }
    if (e.kind == Event::EndArray) {
      if (!Gives(reader.NextItem(), false)) return false;
      open.pop_back();
      continue;
    }
    if (e.kind == Event::Key) {
      if (!Gives(reader.NextKey(text), true) || text != e.text) return false;
      continue;
    }
    if (!open.empty() && open.back() == '[' && !Gives(reader.NextItem(), true)) return false;
    bool read = false;
    switch (e.kind) {
      case Event::Null:
        read = Gives(reader.ReadNull(), true);
        break;
      case Event::Bool:
        read = Gives(reader.ReadBool(), e.boolean);
        break;
      case Event::Int:
        read = Gives(reader.ReadInt64(), e.integer);
        break;
      case Event::Uint:
        read = Gives(reader.ReadUint64(), e.unsigned_integer);
        break;
      case Event::Float:
        read = Gives(reader.Peek(), pel::JsonType::Number) && Succeeded(reader.Skip());
        break;
      case Event::String:
        read = Succeeded(reader.ReadString(text)) && text == e.text;
        break;
      case Event::BeginObject:
        read = Succeeded(reader.EnterObject());
        open.push_back('{');
        break;
      case Event::BeginArray:
        read = Succeeded(reader.EnterArray());
        open.push_back('[');
        break;
      default:
        break;
    }
    if (!read) return false;
  }
  return Succeeded(reader.Finish());
}

std::string Write(const std::vector<Event>& events, int indent) {
  std::string out;
  pel::JsonWriter writer(out, indent);
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::Null:
        writer.Null();
        break;
      case Event::Bool:
        writer.Bool(e.boolean);
        break;
      case Event::Int:
        writer.Int(e.integer);
        break;
      case Event::Uint:
        writer.Uint(e.unsigned_integer);
        break;
      case Event::String:
        writer.String(e.text);
        break;
      case Event::Key:
        writer.Key(e.text);
        break;
      case Event::BeginObject:
        writer.BeginObject();
        break;
      case Event::EndObject:
        writer.EndObject();
        break;
      case Event::BeginArray:
        writer.BeginArray();
        break;
      case Event::EndArray:
        writer.EndArray();
        break;
      case Event::Float:
        break;
    }
  }
  return out;
}

void CheckDocument(std::string_view text, size_t piece) {
  // nlohmann passes over a byte order mark; the reader, reading only what
  // the program wrote, does not.
  if (text.starts_with("\xEF\xBB\xBF")) return;
  // nlohmann takes a NUL byte for the end of the text; it is never valid JSON.
  const bool has_nul = text.find('\0') != std::string_view::npos;
  bool out_of_range = false;
  const std::optional<Recorder> parsed = has_nul ? std::nullopt : Parse(text, &out_of_range);
  if (out_of_range) return;
  if (!parsed) {
    pel::JsonReader whole(text);
    Require(!(Succeeded(whole.Skip()) && Succeeded(whole.Finish())), "a document nlohmann refuses is read");
    pel::JsonReader pieces(pel::fuzz::Pieces(text, piece));
    Require(!(Succeeded(pieces.Skip()) && Succeeded(pieces.Finish())), "read in pieces, a refused document is read");
    return;
  }
  pel::JsonReader whole(text);
  Require(ReadsAs(whole, parsed->events), "a document reads otherwise than nlohmann reads it");
  pel::JsonReader pieces(pel::fuzz::Pieces(text, piece));
  Require(ReadsAs(pieces, parsed->events), "read in pieces, a document reads otherwise");
  pel::JsonReader skipped(text);
  Require(Succeeded(skipped.Skip()) && Succeeded(skipped.Finish()), "a document that reads cannot be skipped");
  if (parsed->has_float) return;  // the writer writes no fractions
  for (int indent : {-1, 2}) {
    const std::string written = Write(parsed->events, indent);
    const std::optional<Recorder> again = Parse(written);
    Require(again && again->events == parsed->events, "a written document reads back otherwise");
  }
}

void CheckQuoting(std::string_view bytes) {
  std::string quoted;
  pel::JsonWriter::AppendQuoted(quoted, bytes);
  Require(quoted == json(std::string(bytes)).dump(-1, ' ', false, json::error_handler_t::replace),
          "a string is quoted otherwise than nlohmann quotes it");
  pel::JsonReader reader(quoted);
  std::string back;
  Require(Succeeded(reader.ReadString(back)) && Succeeded(reader.Finish()), "a quoted string does not read back");
  if (pel::IsValidUtf8(bytes)) Require(back == bytes, "a quoted string reads back otherwise");
  // What the page reads: as the dump, then with markup escaped.
  std::string escaped;
  pel::JsonWriter::AppendQuoted(escaped, bytes, pel::JsonMarkup::Escaped);
  Require(escaped == pel::EscapeJsonMarkup(quoted), "markup is escaped otherwise than in the dump then escape recipe");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = pel::fuzz::Text(data, size);
  CheckDocument(text, size % 7 + 1);
  CheckQuoting(text);
  return 0;
}
