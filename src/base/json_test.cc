// The JSON reader and writer against nlohmann's, which wrote and read the
// program's files before them: the same text out, the same documents
// accepted and the same strings in.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace pel {
namespace {

using Ordered = nlohmann::ordered_json;

// Strings that need escaping or replacing: every control character, quotes,
// backslashes, DEL, valid sequences of every length, and ill-formed ones
// (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF,
// cut off at the end or before a plain byte).
std::vector<std::string> AwkwardStrings() {
  std::vector<std::string> strings = {
      "",
      "plain text that runs longer than eight bytes",
      "q\"uote\\back/slash\x7f",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf",
      "\x80",
      "ab\xbf\xbf",
      "\xc0\x80 \xc1\xbf",
      "\xe0\x80\x80 \xe0\x9f\xbf",
      "\xed\xa0\x80 \xed\xbf\xbf",
      "\xf0\x80\x80\x80 \xf4\x90\x80\x80 \xf5\x80 \xff\xfe",
      "cut \xe2\x82",
      "cut \xf0\x9f\x98",
      "\xe2\x82x \xf0\x9fyz",
      "/home/ann/bad\xff"
      "name",
  };
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  strings.push_back(controls + "0123456789");
  return strings;
}

TEST(JsonWriterTest, WritesWhatNlohmannDumps) {
  for (const int indent : {-1, 2}) {
    Ordered doc;
    std::string text;
    JsonWriter w(text, indent);
    w.BeginObject();
    w.Key("strings");
    w.BeginArray();
    doc["strings"] = Ordered::array();
    for (const std::string& s : AwkwardStrings()) {
      w.String(s);
      doc["strings"].push_back(s);
    }
    w.EndArray();
    w.Key("empty array");
    w.BeginArray();
    w.EndArray();
    doc["empty array"] = Ordered::array();
    w.Key("empty object");
    w.BeginObject();
    w.EndObject();
    doc["empty object"] = Ordered::object();
    w.Key("numbers");
    w.BeginObject();
    w.Key("min");
    w.Int(INT64_MIN);
    w.Key("zero");
    w.Int(0);
    w.Key("max");
    w.Uint(UINT64_MAX);
    w.EndObject();
    doc["numbers"] = {{"min", INT64_MIN}, {"zero", 0}, {"max", UINT64_MAX}};
    w.Key("nested");
    w.BeginArray();
    w.BeginObject();
    w.Key("k\xff");
    w.Bool(true);
    w.Key("n");
    w.Null();
    w.EndObject();
    w.Bool(false);
    w.EndArray();
    doc["nested"] = Ordered::array({Ordered{{"k\xff", true}, {"n", nullptr}}, false});
    w.EndObject();
    EXPECT_EQ(text, doc.dump(indent, ' ', false, Ordered::error_handler_t::replace)) << indent;
  }
}

// Answers read by the page escape markup exactly as the recipe they
// replace did: nlohmann's dump with replacement, then EscapeJsonMarkup.
TEST(JsonWriterTest, EscapedMarkupMatchesTheDumpThenEscapeRecipe) {
  std::vector<std::string> strings = AwkwardStrings();
  strings.insert(strings.end(), {"</script><b>&amp;", "a<\xff>&\"", std::string(20, '<') + "x&"});
  std::string text;
  JsonWriter w(text, -1, JsonMarkup::Escaped);
  Ordered doc;
  w.BeginObject();
  for (size_t i = 0; i < strings.size(); ++i) {
    const std::string key = "<" + std::to_string(i) + "&";
    w.Key(key);
    w.String(strings[i]);
    doc[key] = strings[i];
  }
  // A value encoded already is taken as it is.
  w.Key("raw");
  w.Encoded(R"({"<":1})");
  w.EndObject();
  std::string recipe = EscapeJsonMarkup(doc.dump(-1, ' ', false, Ordered::error_handler_t::replace));
  recipe.pop_back();
  EXPECT_EQ(text, recipe + R"(,"raw":{"<":1}})");
}

// A reader that pulls text in pieces of the given size (the buffer is the
// smallest the reader takes; pieces smaller than it come from the source).
JsonReader InPieces(const std::string& text, size_t piece) {
  auto at = std::make_shared<size_t>(0);
  return JsonReader(
      [text, piece, at](char* buffer, size_t size) -> Result<size_t> {
        const size_t n = std::min({piece, size, text.size() - *at});
        std::memcpy(buffer, text.data() + *at, n);
        *at += n;
        return n;
      },
      16);
}

// Reads every string of a document holding one array of strings, whole or
// in pieces.
Result<std::vector<std::string>> ReadStrings(const std::string& text, size_t piece = 0) {
  JsonReader r = piece == 0 ? JsonReader(text) : InPieces(text, piece);
  std::vector<std::string> out;
  PEL_TRY(r.EnterArray());
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextItem());
    if (!more) break;
    PEL_TRY(r.ReadString(out.emplace_back()));
  }
  PEL_TRY(r.Finish());
  return out;
}

TEST(JsonReaderTest, ReadsBackWhatIsWrittenAndDecodesEscapes) {
  std::string text;
  JsonWriter w(text);
  w.BeginArray();
  for (const std::string& s : AwkwardStrings()) w.String(s);
  w.EndArray();
  for (size_t piece : {0, 1, 3, 16}) {
    auto strings = ReadStrings(text, piece);
    ASSERT_TRUE(strings) << strings.error().message;
    EXPECT_EQ(*strings, nlohmann::json::parse(text).get<std::vector<std::string>>()) << piece;
  }

  const std::string escaped = R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00\u0000x", " spaced ", "\u002F"])";
  for (size_t piece : {0, 1, 5}) {
    auto strings = ReadStrings(escaped, piece);
    ASSERT_TRUE(strings) << strings.error().message;
    EXPECT_EQ(*strings, nlohmann::json::parse(escaped).get<std::vector<std::string>>()) << piece;
  }
}

// Whatever nlohmann accepts as a document is read over by Skip, and
// whatever it refuses fails, somewhere between the first value and Finish.
TEST(JsonReaderTest, AcceptsExactlyWhatNlohmannAccepts) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += "{\"a\":";
    s += "1";
    return s + std::string(50000, '}');
  }();
  const std::vector<std::string> documents = {
      "{}", "[]", " \t\r\n{ } ", "0", "-0", "1.5e-3", "-12E+4", "\"s\"", "true", "false", "null",
      R"({"a":[1,{"b":null},"c",true],"d":{}})", deep, deep_objects,
      // refused
      "", " ", "{", "[", "}", "]", "[1,]", "[,1]", "{\"a\":1,}", "{,}", "{\"a\"}", "{\"a\" 1}", "{a:1}", "[1 2]", "01",
      "-", "1.", ".5", "+1", "1e", "1e+", "-a", "0x10", "NaN", "Infinity", "tru", "nul", "True", "[] []", "{}x",
      "\"unterminated", "\"a\x01\"", "\"bad \\x escape\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\ud800\"", "\"\\udc00\"",
      "\"\\ud800\\u0041\"", "\"\xff\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"",
      "['single']", "[1] // comment", std::string(100000, '[') + std::string(99999, ']')};
  for (const std::string& doc : documents) {
    const bool accepted = nlohmann::json::accept(doc);
    JsonReader whole(doc);
    EXPECT_EQ(whole.Skip() && whole.Finish(), accepted) << doc.substr(0, 40);
    JsonReader pieces = InPieces(doc, doc.size() > 1000 ? 4096 : 1);
    EXPECT_EQ(pieces.Skip() && pieces.Finish(), accepted) << doc.substr(0, 40);
  }
  // One difference: a number is checked against the grammar only, so one
  // beyond a double's range is read over where nlohmann refuses it.
  JsonReader huge("[1E400]");
  EXPECT_TRUE(huge.Skip() && huge.Finish());
}

TEST(JsonReaderTest, IntegersOnlyWithinRange) {
  const struct {
    const char* text;
    std::optional<int64_t> signed_value;
    std::optional<uint64_t> unsigned_value;
  } cases[] = {
      {"0", 0, 0u},
      {"-0", 0, 0u},
      {"42", 42, 42u},
      {"-1", -1, std::nullopt},
      {"9223372036854775807", INT64_MAX, uint64_t{INT64_MAX}},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, uint64_t{1} << 63},
      {"18446744073709551615", std::nullopt, UINT64_MAX},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"1.0e40", std::nullopt, std::nullopt},
      {"\"7\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (size_t piece : {0, 1}) {
      JsonReader s = piece == 0 ? JsonReader(c.text) : InPieces(c.text, piece);
      auto n = s.ReadInt64();
      EXPECT_EQ(n ? std::optional<int64_t>(*n) : std::nullopt, c.signed_value) << c.text;
      JsonReader u = piece == 0 ? JsonReader(c.text) : InPieces(c.text, piece);
      auto m = u.ReadUint64();
      EXPECT_EQ(m ? std::optional<uint64_t>(*m) : std::nullopt, c.unsigned_value) << c.text;
    }
  }
  // A number longer than the reader's buffer is held whole all the same.
  const std::string long_number = "1" + std::string(100, '0') + "e-98";
  JsonReader r = InPieces("[" + long_number + "]", 1);
  EXPECT_TRUE(r.Skip() && r.Finish());
  JsonReader zeros = InPieces(std::string(100, '0'), 1);
  EXPECT_FALSE(zeros.ReadInt64() && zeros.Finish());
}

TEST(JsonReaderTest, MembersInOrderNullAndErrorsNameTheByte) {
  JsonReader r(R"({"a": null, "b": [true, {"x": 1}], "c": "s"})");
  ASSERT_TRUE(r.EnterObject());
  std::string key;
  ASSERT_EQ(r.NextKey(key), true);
  EXPECT_EQ(key, "a");
  EXPECT_EQ(r.ReadNull(), true);
  ASSERT_EQ(r.NextKey(key), true);
  EXPECT_EQ(key, "b");
  EXPECT_EQ(r.ReadNull(), false);
  EXPECT_EQ(r.Peek(), JsonType::Array);
  ASSERT_TRUE(r.Skip());
  ASSERT_EQ(r.NextKey(key), true);
  EXPECT_EQ(key, "c");
  std::string value;
  ASSERT_TRUE(r.ReadString(value));
  EXPECT_EQ(value, "s");
  EXPECT_EQ(r.NextKey(key), false);
  EXPECT_TRUE(r.Finish());

  // A failing source fails the read with its own error.
  JsonReader broken([](char*, size_t) -> Result<size_t> { return Fail("read /x: input/output error"); });
  auto peeked = broken.Peek();
  ASSERT_FALSE(peeked);
  EXPECT_EQ(peeked.error().message, "read /x: input/output error");

  JsonReader bad(R"({"a": tru})");
  ASSERT_TRUE(bad.EnterObject());
  ASSERT_EQ(bad.NextKey(key), true);
  auto b = bad.ReadBool();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, "invalid JSON at byte 6: invalid literal");
}

TEST(Utf8Test, SequencesAndIllFormedStarts) {
  const struct {
    std::string text;
    size_t valid, ill_formed;
  } cases[] = {
      {"a", 1, 1},
      {"\xc3\xa9", 2, 1},
      {"\xe2\x82\xac", 3, 1},
      {"\xf0\x9f\x98\x80", 4, 1},
      {"\x80", 0, 1},
      {"\xc0\x80", 0, 1},
      {"\xe0\x9f\x80", 0, 1},
      {"\xe0\xa0", 0, 2},
      {"\xed\xa0\x80", 0, 1},
      {"\xf0\x9f\x98", 0, 3},
      {"\xf0\x9f\x98x", 0, 3},
      {"\xf4\x90\x80\x80", 0, 1},
      {"\xf5\x80\x80\x80", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.text), c.valid) << c.text;
    if (c.valid == 0) {
      EXPECT_EQ(Utf8IllFormedLength(c.text), c.ill_formed) << c.text;
    }
  }
}

TEST(Utf8Test, InvalidBytesAreShownEscaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain \xc3\xa9\xf0\x9f\x98\x80", "plain \xc3\xa9\xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       "a\\xffb"},
      {"\xf0\x9f\x98", "\\xf0\\x9f\\x98"},  // a cut sequence: every byte
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeInvalidUtf8(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace pel
