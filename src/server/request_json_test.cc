/*
 * Checks ReadStringList and ReadString against tables of bodies. The cases cover member lookup in
 * any letter case, reading only the first JSON value, null and empty bodies, refusals of wrong
 * types and NUL characters, the nesting cap, and long lists. Each failing case is matched on the
 * start of its error text, so the "bad request: " prefix and the wording shown to the user are
 * part of what is tested.
 */
#include "server/request_json.h"

#include <gtest/gtest.h>

namespace pel::server {
namespace {

using List = std::vector<std::string>;

// A case expects `expected` when `error` is null. Otherwise it expects a failure whose message
// begins with `error`.
struct ListCase {
  const char* name;
  std::string body;
  List expected;                // when no error is expected
  const char* error = nullptr;  // expected start of the error text
};

TEST(RequestJson, PathLists) {
  // The exact spelling wins even when it comes after another spelling. Two other spellings fail
  // together. Text after the first complete value, even stray braces or garbage, is never read.
  const ListCase cases[] = {
      {"plain", R"({"paths":["/a","/b"]})", {"/a", "/b"}},
      {"member in another case", R"({"Paths":["/a"]})", {"/a"}},
      {"member in capitals", R"({"PATHS":["/a"]})", {"/a"}},
      {"unknown members ignored", R"({"other":{"x":[1,2]},"paths":["/a"],"more":null})", {"/a"}},
      {"exact spelling wins", R"({"Paths":["/b"],"paths":["/a"]})", {"/a"}},
      {"two other spellings are unclear", R"({"Paths":["/a"],"PATHS":["/b"]})", {}, "bad request: paths is given"},
      {"only the first value is read", R"({"paths":["/a"]} {"paths":["/b"]})", {"/a"}},
      {"garbage after the value is not read", R"({"paths":["/a"]}}}garbage)", {"/a"}},
      {"empty object", "{}", {}},
      {"null body", "null", {}},
      {"null member", R"({"paths":null})", {}},
      {"spaces around", " \n{\"paths\":[]}\n ", {}},
      {"escaped characters", R"({"paths":["/a\"b\\c/\u00e9"]})", {"/a\"b\\c/\xc3\xa9"}},
      {"empty body", "", {}, "bad request: empty body"},
      {"blank body", "  \n", {}, "bad request: empty body"},
      {"truncated", R"({"paths":["/a")", {}, "bad request: "},
      {"garbage", "garbage", {}, "bad request: "},
      {"paths a string", R"({"paths":"/a"})", {}, "bad request: paths must be a list of strings"},
      {"ids numbers", R"({"paths":[1,2]})", {}, "bad request: paths[0] must be a string"},
      {"nested objects", R"({"paths":[{"path":"/a"}]})", {}, "bad request: paths[0] must be a string"},
      {"null element", R"({"paths":["/a",null]})", {}, "bad request: paths[1] must be a string"},
      {"not an object", R"(["/a"])", {}, "bad request: expected a JSON object"},
      {"a bare string", R"("/a")", {}, "bad request: expected a JSON object"},
      {"NUL in a path", R"({"paths":["/a\u0000b"]})", {}, "bad request: paths[0] holds a NUL character"},
      {"not UTF-8", "{\"paths\":[\"/a\xff\"]}", {}, "bad request: "},
      {"lone surrogate", R"({"paths":["/a\ud800"]})", {}, "bad request: "},
  };
  for (const ListCase& c : cases) {
    const auto got = ReadStringList(c.body, "paths");
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().message.starts_with(c.error)) << c.name << ": " << got.error().message;
      // No error text from an underlying JSON library reaches the message shown to the user.
      EXPECT_EQ(got.error().message.find("[json.exception"), std::string::npos) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.expected) << c.name;
    }
  }
}

TEST(RequestJson, NestingIsCappedAndManyPathsAreRead) {
  // nested(n, inner) wraps `inner` in n arrays, and objects(n) puts 1 inside n nested objects,
  // each with key "a".
  const auto nested = [](size_t levels, std::string inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  const auto objects = [](size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "{\"a\":";
    return text + "1" + std::string(levels, '}');
  };
  const auto deeper = "bad request: the body nests deeper than 64 levels";
  // A member's value sits at level 2, so 63 arrays there reach level 64 and pass, while 64 reach
  // 65 and fail. The wanted member's 63 arrays also stay within the cap, so its refusal is about
  // the element's type. The brackets-alone body is an array skipped at level 1, so the nesting
  // error comes before the not-an-object one.
  const struct {
    const char* name;
    std::string body;
    const char* error;  // nullptr: read
  } cases[] = {
      {"64 levels in an ignored member", "{\"x\":" + nested(63, "1") + ",\"paths\":[\"/a\"]}", nullptr},
      {"65 levels in an ignored member", "{\"x\":" + nested(64, "1") + ",\"paths\":[\"/a\"]}", deeper},
      {"objects count as levels", "{\"x\":" + objects(64) + "}", deeper},
      {"a megabyte of brackets", "{\"paths\":" + nested(500000, "") + "}", deeper},
      {"brackets alone", std::string(1 << 20, '['), deeper},
      {"64 levels of the wanted member", "{\"paths\":" + nested(63, "") + "}", "bad request: paths[0] must be"},
  };
  for (const auto& c : cases) {
    const auto got = ReadStringList(c.body, "paths");
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().message.starts_with(c.error)) << c.name << ": " << got.error().message;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, List{"/a"}) << c.name;
    }
  }
  // A list of 20000 strings must be read in full.
  std::string many = "{\"paths\":[";
  for (int i = 0; i < 20000; ++i) many += (i ? ",\"/p" : "\"/p") + std::to_string(i) + "\"";
  many += "]}";
  EXPECT_EQ(ReadStringList(many, "paths").value().size(), 20000u);
}

TEST(RequestJson, SingleStrings) {
  // ReadString returns the text and matches "URL" for "url". It gives an empty string for a null
  // or absent member and fails on an array, a number or a NUL character.
  EXPECT_EQ(ReadString(R"({"path":"/a b"})", "path").value(), "/a b");
  EXPECT_EQ(ReadString(R"({"URL":"https://x"})", "url").value(), "https://x");
  EXPECT_EQ(ReadString(R"({"url":null})", "url").value(), "");
  EXPECT_EQ(ReadString("{}", "path").value(), "");
  EXPECT_FALSE(ReadString(R"({"path":["/a"]})", "path"));
  EXPECT_FALSE(ReadString(R"({"path":7})", "path"));
  EXPECT_FALSE(ReadString(R"({"path":"/a\u0000"})", "path"));
}

}  // namespace
}  // namespace pel::server
