/*
 * Tests for the package reader that run on every platform. Each package test builds a fake
 * environment in a temporary folder, with *.dist-info folders whose RECORD files sum to chosen
 * byte counts, then checks what Packages returns. The record tests write hand-made texts and
 * compare RecordBytes with the sum a comma-separated reader would give. The Poetry test checks
 * which environment-folder names PoetryEnvHash accepts and which eight characters it returns.
 */
#include "envs/packages.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace pel::envs {
namespace {

using pel::testing::TempDir;
using pel::testing::WriteFile;

// An install record whose sizes sum to bytes.
std::string RecordOf(int64_t bytes) { return "pkg/__init__.py,sha256=abc," + std::to_string(bytes) + "\nRECORD,,\n"; }

// The record has two rows: "pkg/__init__.py,sha256=abc,N" and "RECORD,,". The second row's third
// field is empty and adds nothing, so the folder's sum is exactly bytes. The folder comes into
// being only through the record written inside it.
void AddDistInfo(const std::string& site, const std::string& folder, int64_t bytes) {
  WriteFile(site + "/" + folder + "/RECORD", RecordOf(bytes));
}

// The key is "name version", so the same name at two versions stays as two entries. A repeated key
// keeps the last package seen.
std::map<std::string, Package> ByName(const std::vector<Package>& list) {
  std::map<std::string, Package> out;
  for (const auto& p : list) out[p.name + " " + p.version] = p;
  return out;
}

// Every folder sits in one lib/python3.11/site-packages. The expected name is what ParseDistInfo
// makes of the folder's name.
TEST(SitePackagesTest, NamesAreNormalisedAndSplitAtTheLastHyphen) {
  TempDir env;
  const std::string site = env / "lib/python3.11/site-packages";
  struct Case {
    std::string folder;
    std::string name;  // empty: skipped
    std::string version;
  };
  // Take "pkg-1.0-post1": the last hyphen splits it into "pkg-1.0" and "post1". Lower-casing and
  // turning '.' into '-' then gives the name "pkg-1-0".
  const std::vector<Case> cases = {
      {"numpy-1.26.4.dist-info", "numpy", "1.26.4"},
      {"typing_extensions-4.9.0.dist-info", "typing-extensions", "4.9.0"},
      {"zope.interface-6.1.dist-info", "zope-interface", "6.1"},
      {"Jinja2-3.1.3.dist-info", "jinja2", "3.1.3"},
      // Split at the last hyphen; the dot in the name part becomes a hyphen too.
      {"pkg-1.0-post1.dist-info", "pkg-1-0", "post1"},
      {"a__b..c-2.0.dist-info", "a--b--c", "2.0"},
      {"Weird_Name-1.0_RC1.dist-info", "weird-name", "1.0_RC1"},
      {"-1.0.dist-info", "", ""},
      {"nohyphen.dist-info", "", ""},
      {".dist-info", "", ""},
  };
  // Each folder gets its own size, 100, 101 and so on, so a package shown with another folder's
  // size would stand out.
  int64_t bytes = 100;
  for (const auto& c : cases) AddDistInfo(site, c.folder, bytes++);
  // Not metadata folders: the suffix is compared with its case.
  AddDistInfo(site, "upper-1.0.DIST-INFO", 5);
  // Only the ".dist-info" suffix marks a metadata folder, so ".egg-info" folders are skipped.
  AddDistInfo(site, "legacy-1.0.egg-info", 5);
  // A package's code folder has no suffix and adds no entry.
  pel::testing::MakeDirs(site + "/numpy");

  const auto found = ByName(Packages(env.Path()));
  size_t listed = 0;
  for (const auto& c : cases) {
    if (c.name.empty()) continue;
    ++listed;
    ASSERT_TRUE(found.contains(c.name + " " + c.version)) << c.folder;
    EXPECT_EQ(found.at(c.name + " " + c.version).other_envs, 0);
  }
  // Equal counts show that no skipped case, upper-case suffix or egg-info folder added an entry.
  EXPECT_EQ(found.size(), listed);
}

TEST(SitePackagesTest, BothLayoutsAreListedLargestFirst) {
  TempDir env;
  AddDistInfo(env / "lib/python3.11/site-packages", "small-1.dist-info", 10);
  AddDistInfo(env / "lib/python3.12/site-packages", "big-1.dist-info", 5000);
  AddDistInfo(env / "Lib/site-packages", "middle-1.dist-info", 300);
  // Wildcards compare with case: lib/Python3.9 is not a candidate.
  AddDistInfo(env / "lib/Python3.9/site-packages", "hidden-1.dist-info", 99999);
  // A package without an install record is still listed, with 0 bytes.
  pel::testing::MakeDirs(env / "Lib/site-packages/norecord-2.dist-info");

  const auto list = Packages(env.Path());
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& p : list) got.emplace_back(p.name, p.bytes);
  const std::vector<std::pair<std::string, int64_t>> want = {
      {"big", 5000}, {"middle", 300}, {"small", 10}, {"norecord", 0}};
  // The stable sort by size, largest first, puts lib/python3.12's big before Lib's middle.
  // Norecord has no RECORD, its read fails and it counts 0 bytes. Hidden never shows, even at
  // 99999 bytes.
  EXPECT_EQ(got, want);
}

TEST(SitePackagesTest, NothingToReadGivesNothing) {
  TempDir env;
  EXPECT_TRUE(Packages(env.Path()).empty());                  // no site-packages at all
  EXPECT_TRUE(Packages(env / "missing").empty());             // no environment
  // Child("python3.11") cannot open a file as a folder, so no site-packages is found and the list
  // stays empty.
  WriteFile(env / "lib/python3.11", "a file, not a folder");  // glob matches a file
  EXPECT_TRUE(Packages(env.Path()).empty());
}

struct RecordCase {
  const char* label;
  std::string content;
  int64_t want;
};

// Python's csv reader skips rows with fewer than three fields or an empty third field. Each case
// states the sum expected under those rules.
TEST(RecordBytesTest, ReadsTheThirdColumnLikeACommaSeparatedReader) {
  using namespace std::string_literals;
  // The largest int64 value. Once the running sum reaches it, the sum stays there.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const std::vector<RecordCase> cases = {
      {"pip rows", "a.py,sha256=x,10\nb.py,sha256=y,20\nx.dist-info/RECORD,,\n", 30},
      {"quoted comma", "\"a,b.py\",sha256=x,5\nc,h,1\n", 6},
      {"doubled quote", "\"a\"\"b\",h,7\n", 7},
      {"quoted size", "a,h,\"12\"\n", 12},
      {"quoted line end", "\"a\nb\",h,3\nc,h,4\n", 7},
      {"ragged rows", "a\nb,c\nd,e,4,extra,more\n", 4},
      {"blank lines", "\n\na,h,1\n\n\nb,h,2", 3},
      {"crlf", "a,h,1\r\nb,h,2\r\n", 3},
      {"cr before the end", "a,h,5\r", 5},
      {"cr inside", "a,h,5\rb,h,6\n", 0},
      {"not numbers", "a,h,\nb,h,abc\nc,h\nd,h, 5\ne,h,5 \nf,h,1_0\ng,h,+\n", 0},
      {"signs", "a,h,+6\nb,h,-2\n", 4},
      {"leading zeros", "a,h,007\n", 7},
      {"out of range", "a,h,9223372036854775808\nb,h,1\n", 1},
      {"sum is capped", "a,h,9223372036854775807\nb,h,1\n", kMax},
      {"trailing comma", "a,,5,\nb,h,\n", 5},
      {"unclosed quote", "a,h,1\n\"b,h,2\nc,h,3\n", 1},
      {"text after quote", "a,h,1\n\"b\"x,h,2\nc,h,4\n", 1},
      {"bare quote", "a,h,1\nb\"c,h,2\nc,h,4\n", 1},
      {"binary bytes", "\x00\x01,\xff\xfe,12\n\x7f"s, 12},
      {"empty", "", 0},
  };
  // All cases share one path. WriteFile replaces the file each time, so no earlier case's content
  // is left behind.
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / "RECORD";
    WriteFile(path, c.content);
    EXPECT_EQ(RecordBytes(path), c.want) << c.label;
  }
}

// An empty want means no hash is expected. For "a--AbCd123-py3.11", removing "-py3.11" leaves
// "a--AbCd123" (ten characters). Position 1 holds the needed hyphen, and the hash is "-AbCd123".
// "AbCd1234-py3.11" leaves only eight characters, fewer than the ten needed, so it is refused.
TEST(PoetryHashTest, EnvironmentNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/v/my-app-AbCd_-12-py3.11", "AbCd_-12"},
      {"/v/demo-az8QvH3D-py3.11/", "az8QvH3D"},
      {"a-AbCd1234-py3.11", "AbCd1234"},
      {"a--AbCd123-py3.11", "-AbCd123"},
      {"ab-AbCd1234-py10.100", "AbCd1234"},
      {"my-app-py3.11", ""},
      {"my-app-AbCd1234-py3", ""},
      {"-AbCd1234-py3.11", ""},
      {"AbCd1234-py3.11", ""},
      {"a-AbCd123!-py3.11", ""},
      {"a-AbCd12345-py3.11", ""},
      {"a-AbCd1234-py3.11x", ""},
      {"a-AbCd1234-py.11", ""},
      {"a-AbCd1234-py3.", ""},
      {"a-AbCd1234-py3.12.1", ""},
      {"a-AbCd1234-PY3.11", ""},
      {"x-AbCd1234py3.11", ""},
      {"a\n-AbCd1234-py3.11", ""},
  };
  for (const auto& [path, want] : cases) {
    const auto got = PoetryEnvHash(path);
    if (want.empty()) {
      EXPECT_FALSE(got.has_value()) << path;
    } else {
      EXPECT_EQ(got.value_or("<none>"), want) << path;
    }
  }
}

}  // namespace
}  // namespace pel::envs
