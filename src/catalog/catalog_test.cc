/*
 * Tests the catalogue loader by writing YAML definition files into a temporary folder, or holding
 * them in memory, and then checking either the exact first error message or the ids that load, in
 * order. Most YAML text comes from one valid base entry that EntryLines changes key by key, so
 * each case differs from a valid file only in what it tests. Table-driven cases go through
 * RunCases, which gives every case a fresh folder. Later tests cover every decoded field, listing
 * errors passed through unchanged, filtering in embedded folders, merging the user's folder with
 * the built-in files, and the user folder path of each system.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/testutil.h"

namespace pel::catalog {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A valid entry of the plainest kind: fixed location, verdict unknown.
const Fields kBase = {{"id", "a-1"},     {"name", "A"},         {"paths", "{linux: [\"~/a\"]}"},
                      {"kind", "cache"}, {"safety", "unknown"}, {"if_deleted", "gone"}};

// A verified block with all three of by, on and source, which is enough for any safety value
// Validate accepts.
const char* k_verified = "{by: draft, on: \"2026-10-29\", source: \"https://example.org/docs\"}";

// kBase with changes: a listed key takes the new value ("-" removes it), a
// new key is appended.
std::string EntryLines(const Fields& changes) {
  // Works on a copy so kBase stays the same for every case; changes apply in the order given, so a
  // later change to the same key sees the earlier one.
  Fields fields = kBase;
  for (const auto& [key, value] : changes) {
    // Keeps the key order of kBase, which matters: the line numbers the StrictReader cases expect
    // follow from where each key lands.
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
    if (it == fields.end()) {
      fields.emplace_back(key, value);
    } else if (value == "-") {
      fields.erase(it);
    } else {
      // The value goes into the YAML verbatim, so it may hold quotes, flow mappings or even a
      // newline followed by an indented key, which is how the repeated-key case writes "kind"
      // twice.
      it->second = value;
    }
  }
  std::string out;
  bool first = true;
  for (const auto& [key, value] : fields) {
    // The first key opens a list item with "  - " and the rest are indented four spaces to line up
    // with it, so all the keys form one block mapping under entries.
    out += (first ? "  - " : "    ") + key + ": " + value + "\n";
    first = false;
  }
  return out;
}

// A file with tool "T" and one entry.
std::string OneEntry(const Fields& changes = {}) { return "tool: T\nentries:\n" + EntryLines(changes); }

// A file with tool "T" and the given entries, each by its id.
std::string Entries(const std::vector<std::string>& ids) {
  std::string out = "tool: T\nentries:\n";
  for (const std::string& id : ids) out += EntryLines({{"id", id}});
  return out;
}

// One row of a table test: the files to write, and either the expected error or the expected ids.
struct LoadCase {
  const char* what;
  std::map<std::string, std::string> files;  // relative path -> content
  // Compared with the whole message, so the file label prefix and the rule's exact wording both
  // count.
  std::string error;                         // "" = loads
  // Ids of all files in the order Load gives them: file name order first, then entry order within
  // each file.
  std::vector<std::string> ids;              // on success, in order
};

// Names are relative to the temporary folder; the cases use a slash in a name to put a file one
// level down, which DiskFolder must not read.
Result<std::vector<Entry>> LoadFiles(const testing::TempDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) testing::WriteFile(dir / name, content);
  return Load(DiskFolder(dir.Path()));
}

void RunCases(const std::vector<LoadCase>& cases) {
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so files from one case are never listed by the next.
    testing::TempDir dir;
    Result<std::vector<Entry>> got = LoadFiles(dir, c.files);
    if (!c.error.empty()) {
      // An ASSERT returns from RunCases itself, so a failure here also skips the cases after it in
      // the table.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    // Prints the loader's message, so an unexpected failure shows which rule fired.
    ASSERT_TRUE(got.has_value()) << got.error().message;
    std::vector<std::string> ids;
    for (const Entry& e : *got) ids.push_back(e.id);
    EXPECT_EQ(ids, c.ids);
  }
}

// The cases follow Validate's order of rules, and several give an entry two faults at once to pin
// which one is reported: bad id before missing name, missing tool before bad entries, negative
// days before an unknown OS key.
TEST(LoadTest, ValidationRules) {
  RunCases({
      {"plain entry", {{"a.yaml", OneEntry()}}, "", {"a-1"}},
      {"tool without entries", {{"a.yaml", "tool: T\n"}, {"b.yaml", "tool: T\nentries: []\n"}}, "", {}},
      {"missing tool", {{"a.yaml", "entries:\n" + EntryLines({})}}, "a.yaml: missing tool", {}},
      {"missing tool before bad entries",
       {{"a.yaml", "tool: \"\"\nentries:\n" + EntryLines({{"id", "Bad"}})}},
       "a.yaml: missing tool",
       {}},
      {"capital letter", {{"a.yaml", OneEntry({{"id", "Npm-cache"}})}}, "a.yaml: Npm-cache: id must be kebab-case", {}},
      {"doubled hyphen", {{"a.yaml", OneEntry({{"id", "a--b"}})}}, "a.yaml: a--b: id must be kebab-case", {}},
      {"leading hyphen", {{"a.yaml", OneEntry({{"id", "-ab"}})}}, "a.yaml: -ab: id must be kebab-case", {}},
      {"trailing hyphen", {{"a.yaml", OneEntry({{"id", "ab-"}})}}, "a.yaml: ab-: id must be kebab-case", {}},
      {"underscore", {{"a.yaml", OneEntry({{"id", "a_b"}})}}, "a.yaml: a_b: id must be kebab-case", {}},
      {"missing id", {{"a.yaml", OneEntry({{"id", "-"}})}}, "a.yaml: : id must be kebab-case", {}},
      {"digits and letters", {{"a.yaml", OneEntry({{"id", "abc1-2de"}})}}, "", {"abc1-2de"}},
      {"bad id before missing name",
       {{"a.yaml", OneEntry({{"id", "A"}, {"name", "-"}})}},
       "a.yaml: A: id must be kebab-case",
       {}},
      {"missing name", {{"a.yaml", OneEntry({{"name", "\"\""}})}}, "a.yaml: a-1: missing name", {}},
      {"paths and pattern",
       {{"a.yaml", OneEntry({{"pattern", "{dir_name: x}"}})}},
       "a.yaml: a-1: needs exactly one of paths or pattern",
       {}},
      {"neither", {{"a.yaml", OneEntry({{"paths", "-"}})}}, "a.yaml: a-1: needs exactly one of paths or pattern", {}},
      {"empty paths",
       {{"a.yaml", OneEntry({{"paths", "{}"}})}},
       "a.yaml: a-1: needs exactly one of paths or pattern",
       {}},
      {"null pattern is no pattern",
       {{"a.yaml", OneEntry({{"paths", "-"}, {"pattern", "~"}})}},
       "a.yaml: a-1: needs exactly one of paths or pattern",
       {}},
      {"pattern alone", {{"a.yaml", OneEntry({{"paths", "-"}, {"pattern", "{dir_name: x}"}})}}, "", {"a-1"}},
      {"pattern without dir_name",
       {{"a.yaml", OneEntry({{"paths", "-"}, {"pattern", "{siblings: [x]}"}})}},
       "a.yaml: a-1: pattern needs dir_name",
       {}},
      {"unknown kind", {{"a.yaml", OneEntry({{"kind", "Cache"}})}}, "a.yaml: a-1: unknown kind \"Cache\"", {}},
      {"unknown safety", {{"a.yaml", OneEntry({{"safety", "safe"}})}}, "a.yaml: a-1: unknown safety \"safe\"", {}},
      {"missing if_deleted", {{"a.yaml", OneEntry({{"if_deleted", "-"}})}}, "a.yaml: a-1: missing if_deleted", {}},
      {"movable without source, by or on",
       {{"a.yaml", OneEntry({{"safety", "redownloadable"}})}},
       "a.yaml: a-1: redownloadable needs verified.source",
       {}},
      {"regenerable without source",
       {{"a.yaml", OneEntry({{"safety", "regenerable"}, {"verified", "{by: d, on: \"2026-10-29\"}"}})}},
       "a.yaml: a-1: regenerable needs verified.source",
       {}},
      {"movable with source only",
       {{"a.yaml", OneEntry({{"safety", "regenerable"}, {"verified", "{source: \"https://x\"}"}})}},
       "a.yaml: a-1: needs verified.by and verified.on",
       {}},
      {"movable, fully verified",
       {{"a.yaml", OneEntry({{"safety", "regenerable"}, {"verified", k_verified}})}},
       "",
       {"a-1"}},
      {"user data without source",
       {{"a.yaml", OneEntry({{"safety", "user-data"}, {"verified", "{by: d, on: \"2026-10-29\"}"}})}},
       "",
       {"a-1"}},
      {"user data without on",
       {{"a.yaml", OneEntry({{"safety", "user-data"}, {"verified", "{by: d}"}})}},
       "a.yaml: a-1: needs verified.by and verified.on",
       {}},
      {"dedupe on cache",
       {{"a.yaml", OneEntry({{"dedupe", "true"}})}},
       "a.yaml: a-1: dedupe is only allowed for kind model",
       {}},
      {"dedupe on model", {{"a.yaml", OneEntry({{"kind", "model"}, {"dedupe", "true"}})}}, "", {"a-1"}},
      {"dedupe false on cache", {{"a.yaml", OneEntry({{"dedupe", "false"}})}}, "", {"a-1"}},
      {"zero days", {{"a.yaml", OneEntry({{"clean_older_than_days", "0"}})}}, "", {"a-1"}},
      {"negative days",
       {{"a.yaml", OneEntry({{"clean_older_than_days", "-1"}})}},
       "a.yaml: a-1: clean_older_than_days must be positive",
       {}},
      {"unknown OS key",
       {{"a.yaml", OneEntry({{"paths", "{linux: [\"~/a\"], win: ['C:\\a']}"}})}},
       "a.yaml: a-1: unknown OS \"win\" in paths",
       {}},
      {"OS key check comes last",
       {{"a.yaml", OneEntry({{"paths", "{win: [x]}"}, {"clean_older_than_days", "-1"}})}},
       "a.yaml: a-1: clean_older_than_days must be positive",
       {}},
      {"empty list for an OS still counts as paths", {{"a.yaml", OneEntry({{"paths", "{macos: []}"}})}}, "", {"a-1"}},
  });
}

TEST(LoadTest, StrictReader) {
  RunCases({
      {"unknown key in entry",
       {{"a.yaml", OneEntry({{"tool", "X"}})}},
       "a.yaml: line 9: unknown key \"tool\" in entry",
       {}},
      {"unknown key at top",
       {{"a.yaml", "tool: T\nversion: 2\n"}},
       "a.yaml: line 2: unknown key \"version\" in file",
       {}},
      {"unknown key in verified",
       {{"a.yaml", OneEntry({{"verified", "{by: d, date: x}"}})}},
       "a.yaml: line 9: unknown key \"date\" in verified",
       {}},
      {"unknown key in pattern",
       {{"a.yaml", OneEntry({{"paths", "-"}, {"pattern", "{dir_name: x, sibling: [y]}"}})}},
       "a.yaml: line 8: unknown key \"sibling\" in pattern",
       {}},
      {"repeated key in entry",
       {{"a.yaml", OneEntry({{"kind", "cache\n    kind: model"}})}},
       "a.yaml: line 7: key \"kind\" given twice in entry (first on line 6)",
       {}},
      {"repeated key, quoted the second time",
       {{"a.yaml", "tool: T\n\"tool\": U\n"}},
       "a.yaml: line 2: key \"tool\" given twice in file (first on line 1)",
       {}},
      {"repeated OS key",
       {{"a.yaml", OneEntry({{"paths", "{linux: [a], linux: [b]}"}})}},
       "a.yaml: line 5: key \"linux\" given twice in paths (first on line 5)",
       {}},
      {"string for a list",
       {{"a.yaml", OneEntry({{"paths", "{linux: \"~/a\"}"}})}},
       "a.yaml: line 5: paths.linux must be a list of strings",
       {}},
      {"list for a string", {{"a.yaml", OneEntry({{"name", "[A]"}})}}, "a.yaml: line 4: name must be a string", {}},
      {"mapping in a list",
       {{"a.yaml", OneEntry({{"paths", "-"}, {"pattern", "{dir_name: x, siblings: [{a: b}]}"}})}},
       "a.yaml: line 8: siblings must be a list of strings",
       {}},
      {"word for a boolean",
       {{"a.yaml", OneEntry({{"dedupe", "yes"}})}},
       "a.yaml: line 9: dedupe must be true or false",
       {}},
      {"quoted boolean",
       {{"a.yaml", OneEntry({{"dedupe", "\"true\""}})}},
       "a.yaml: line 9: dedupe must be true or false",
       {}},
      {"fraction for an integer",
       {{"a.yaml", OneEntry({{"clean_older_than_days", "7.5"}})}},
       "a.yaml: line 9: clean_older_than_days must be an integer",
       {}},
      {"quoted integer",
       {{"a.yaml", OneEntry({{"clean_older_than_days", "\"7\""}})}},
       "a.yaml: line 9: clean_older_than_days must be an integer",
       {}},
      {"integer too large",
       {{"a.yaml", OneEntry({{"clean_older_than_days", "99999999999999999999"}})}},
       "a.yaml: line 9: clean_older_than_days must be an integer",
       {}},
      {"entries as a mapping",
       {{"a.yaml", "tool: T\nentries: {a: b}\n"}},
       "a.yaml: line 2: entries must be a list",
       {}},
      {"entry as a string", {{"a.yaml", "tool: T\nentries: [x]\n"}}, "a.yaml: line 2: an entry must be a mapping", {}},
      {"file as a list", {{"a.yaml", "- tool\n"}}, "a.yaml: line 1: file must be a mapping", {}},
      {"syntax error",
       {{"a.yaml", "tool: T\nentries: [\n"}},
       "a.yaml: line 3, column 1: end of sequence flow not found",
       {}},
      {"bad indentation", {{"a.yaml", "tool: T\n  entries: []\n"}}, "a.yaml: line 2, column 10: illegal map value", {}},
      {"empty file", {{"a.yaml", ""}}, "a.yaml: unexpected end of input: no YAML document", {}},
      {"comments only", {{"a.yaml", "# nothing\n"}}, "a.yaml: unexpected end of input: no YAML document", {}},
      {"empty document", {{"a.yaml", "---\n"}}, "a.yaml: missing tool", {}},
      {"later documents ignored", {{"a.yaml", OneEntry() + "---\nbogus: [\n"}}, "", {"a-1"}},
  });
}

// "B.yaml" sorts first because upper-case ASCII letters have smaller byte values than lower-case
// ones. Only names ending exactly in ".yaml" count, so "c.YAML" and "d.yaml.bak" are skipped, and
// a folder named "b.yaml" is dropped because DiskFolder lists only regular files and links. Files
// are decoded on two threads, but errors are judged in name order, so a.yaml's error wins over
// b.yaml's.
TEST(LoadTest, FilesAndIds) {
  RunCases({
      {"byte order of names",
       {{"b.yaml", Entries({"b"})}, {"a.yaml", Entries({"a1", "a2"})}, {"B.yaml", Entries({"upper-b"})}},
       "",
       {"upper-b", "a1", "a2", "b"}},
      {"other names and sub-folders are not read",
       {{"a.yaml", Entries({"a"})},
        {"b.yml", "broken: ["},
        {"c.YAML", "broken: ["},
        {"d.yaml.bak", "broken: ["},
        {"sub/e.yaml", "broken: ["}},
       "",
       {"a"}},
      {"a folder named like a file", {{"a.yaml", Entries({"a"})}, {"b.yaml/c.yaml", "broken: ["}}, "", {"a"}},
      {"same id in two files",
       {{"a.yaml", Entries({"x"})}, {"b.yaml", Entries({"y", "x"})}},
       "b.yaml: id \"x\" already used in a.yaml",
       {}},
      {"same id twice in one file", {{"a.yaml", Entries({"x", "x"})}}, "a.yaml: id \"x\" already used in a.yaml", {}},
      {"first failing file wins",
       {{"a.yaml", OneEntry({{"name", "-"}})}, {"b.yaml", ""}},
       "a.yaml: a-1: missing name",
       {}},
  });
}

// Uses every key the decoder knows, including the top-level homepage and verified.version.
// Single-quoted Windows paths keep their backslashes, and the second entry checks the defaults a
// file may leave out.
TEST(LoadTest, DecodesEveryField) {
  testing::TempDir dir;
  Result<std::vector<Entry>> got = LoadFiles(dir, {{"a.yaml", R"(tool: "My Tool"
homepage: "https://example.org"
entries:
  - id: one
    name: "One"
    paths:
      windows: ['%LOCALAPPDATA%\x\y', '%APPDATA%\z']
      linux: ["~/x/y"]
    env_override: ONE_DIR
    kind: model
    safety: redownloadable
    if_deleted: "Gone; run `fetch` again."
    dedupe: true
    clean_older_than_days: +7
    verified:
      by: draft
      on: "2026-10-29"
      version: "1.2"
      source: "https://example.org/docs#cache"
  - id: two
    name: Two
    pattern:
      dir_name: __cache__
      siblings: [a.lock, b.lock]
    kind: cache
    safety: unknown
    if_deleted: x
)"}});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 2u);
  const Entry& one = (*got)[0];
  EXPECT_EQ(one.tool, "My Tool");
  EXPECT_EQ(one.name, "One");
  // std::map compares by key, so windows and linux may appear in either order in the file.
  const std::map<std::string, std::vector<std::string>> paths = {{"windows", {"%LOCALAPPDATA%\\x\\y", "%APPDATA%\\z"}},
                                                                 {"linux", {"~/x/y"}}};
  EXPECT_EQ(one.paths, paths);
  EXPECT_FALSE(one.pattern.has_value());
  EXPECT_EQ(one.env_override, "ONE_DIR");
  EXPECT_EQ(one.kind, "model");
  EXPECT_EQ(one.safety, "redownloadable");
  EXPECT_EQ(one.if_deleted, "Gone; run `fetch` again.");
  EXPECT_TRUE(one.dedupe);
  // The leading plus sign in "+7" is accepted as an integer.
  EXPECT_EQ(one.clean_older_than_days, 7);
  EXPECT_EQ(one.verified.by, "draft");
  EXPECT_EQ(one.verified.on, "2026-10-29");
  EXPECT_EQ(one.verified.version, "1.2");
  EXPECT_EQ(one.verified.source, "https://example.org/docs#cache");

  const Entry& two = (*got)[1];
  EXPECT_EQ(two.tool, "My Tool");
  EXPECT_TRUE(two.paths.empty());
  ASSERT_TRUE(two.pattern.has_value());
  EXPECT_EQ(two.pattern->dir_name, "__cache__");
  EXPECT_EQ(two.pattern->siblings, (std::vector<std::string>{"a.lock", "b.lock"}));
  EXPECT_FALSE(two.dedupe);
  EXPECT_EQ(two.clean_older_than_days, 0);
  EXPECT_EQ(two.verified.source, "");
}

// Compares with DiskFolder::Names directly, so Load adds no file prefix to a listing failure and
// keeps its NotExist kind, which LoadWithUserFiles uses to tell a missing user folder from a
// broken one.
TEST(LoadTest, ListingErrorIsReturnedUnchanged) {
  testing::TempDir dir;
  const std::string missing = dir / "nope";
  Result<std::vector<Entry>> got = Load(DiskFolder(missing));
  ASSERT_FALSE(got.has_value());
  Result<std::vector<std::string>> listing = DiskFolder(missing).Names();
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(got.error().message, listing.error().message);
  EXPECT_EQ(got.error().kind, ErrorKind::NotExist);
}

TEST(LoadTest, EmbeddedFolderFiltersAndSorts) {
  // a.txt is filtered out by name, and a.yaml has a tool but no entries, so only z.yaml's single
  // entry is left, even though z.yaml comes first in the array.
  const EmbeddedFile files[] = {
      {"z.yaml",
       "tool: Z\nentries:\n  - {id: z, name: Z, pattern: {dir_name: z}, kind: temp, safety: unknown, "
       "if_deleted: z}\n"},
      {"a.txt", "not yaml: ["},
      {"a.yaml", "tool: A\n"},
  };
  Result<std::vector<Entry>> got = Load(EmbeddedFolder(files));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].tool, "Z");
  // Reading a name that is not in the array fails instead of giving empty text.
  EXPECT_FALSE(EmbeddedFolder(files).Read("missing.yaml").has_value());
}

// The user's own files after the built-in ones: each loads whole or is left
// out with its path and line, and the others still load.
TEST(UserFilesTest, EachFileLoadsWholeOrIsReported) {
  // Static, because the embedded file views this text and, per the header, the views must outlive
  // the folder.
  static const std::string kBuiltinText = "tool: npm\nentries:\n" + EntryLines({{"id", "npm-cache"}});
  const EmbeddedFile files[] = {{"npm.yaml", kBuiltinText}};
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> ids;       // after the built-in one
    // Every "DIR" is replaced below with the user folder's path before comparing.
    std::vector<std::string> problems;  // "DIR" stands for the user folder
  };
  const std::vector<Case> cases = {
      {"no files", {}, {}, {}},
      {"files in name order",
       {{"b.yaml", Entries({"b-1"})}, {"a.yaml", Entries({"a-1", "a-2"})}},
       {"a-1", "a-2", "b-1"},
       {}},
      {"other extensions and sub-folders are not read",
       {{"a.yml", Entries({"y-1"})}, {"sub/a.yaml", Entries({"s-1"})}, {"c.yaml", Entries({"c-1"})}},
       {"c-1"},
       {}},
      {"a broken rule names the entry's line; the file's good entries go too",
       {{"a.yaml", Entries({"good-1", "Bad"})}, {"b.yaml", Entries({"b-1"})}},
       {"b-1"},
       {"DIR/a.yaml: line 9: Bad: id must be kebab-case"}},
      {"a syntax error",
       {{"a.yaml", "tool: T\nentries: [\n"}, {"b.yaml", Entries({"b-1"})}},
       {"b-1"},
       {"DIR/a.yaml: line "}},
      {"an unknown key",
       {{"a.yaml", OneEntry({{"colour", "red"}})}},
       {},
       {"DIR/a.yaml: line 9: unknown key \"colour\" in entry"}},
      {"a built-in id",
       {{"a.yaml", Entries({"x-1", "npm-cache"})}},
       {},
       {"DIR/a.yaml: id \"npm-cache\" already used in built-in npm.yaml"}},
      {"an id of an earlier user file",
       {{"a.yaml", Entries({"x-1"})}, {"b.yaml", Entries({"x-1"})}},
       {"x-1"},
       {"DIR/b.yaml: id \"x-1\" already used in DIR/a.yaml"}},
      {"an id twice in one file",
       {{"a.yaml", Entries({"x-1", "x-1"})}},
       {},
       {"DIR/a.yaml: id \"x-1\" already used in DIR/a.yaml"}},
  };
  // Each case gets its own catalog.d, so no user file from one case reaches another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir tmp;
    const std::string dir = tmp / "catalog.d";
    testing::MakeDirs(dir);
    for (const auto& [name, content] : c.files) testing::WriteFile(dir + "/" + name, content);
    // The single built-in entry always comes first, so user ids are read from index 1 on.
    Result<Catalog> got = LoadWithUserFiles(EmbeddedFolder(files), dir);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    std::vector<std::string> ids;
    for (size_t i = 1; i < got->entries.size(); ++i) {
      ids.push_back(got->entries[i].id);
      EXPECT_TRUE(got->entries[i].user_file);
      // A user entry's file label is the joined path of the file, not its bare name.
      EXPECT_TRUE(got->entries[i].file.starts_with(testing::Native(dir + "/"))) << got->entries[i].file;
    }
    // The built-in label is the bare name; "built-in " is added only in the text of an id
    // conflict.
    EXPECT_EQ(got->entries.at(0).file, "npm.yaml");
    EXPECT_FALSE(got->entries.at(0).user_file);
    EXPECT_EQ(ids, c.ids);
    ASSERT_EQ(got->problems.size(), c.problems.size());
    for (size_t i = 0; i < c.problems.size(); ++i) {
      std::string want = c.problems[i];
      // Loops, because a problem can name the folder twice, as in the conflict between two user
      // files.
      for (size_t at; (at = want.find("DIR")) != std::string::npos;) want.replace(at, 3, dir);
      want = testing::Native(want);  // the loader names files with the system's separator
      // Compares prefixes only, since the syntax error's message goes on past "line " with text
      // from the decoder.
      EXPECT_TRUE(got->problems[i].starts_with(want)) << got->problems[i];
    }
  }
}

TEST(UserFilesTest, MissingFolderIsNoProblemButABrokenBuiltinFails) {
  // "none" is never created, so listing it fails with NotExist, which counts as no user files
  // rather than a problem.
  const std::string missing = testing::TempDir() / "none";
  const EmbeddedFile good[] = {{"a.yaml", "tool: A\n"}};
  Result<Catalog> got = LoadWithUserFiles(EmbeddedFolder(good), missing);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->problems.empty());
  EXPECT_TRUE(LoadWithUserFiles(EmbeddedFolder(good), "").has_value());
  // The built-in file has no tool, and a built-in failure fails the whole call even when there is
  // nothing to read from the user folder.
  const EmbeddedFile broken[] = {{"a.yaml", "entries: []\n"}};
  EXPECT_FALSE(LoadWithUserFiles(EmbeddedFolder(broken), missing).has_value());
}

// A relative XDG_CONFIG_HOME falls back to HOME's .config, no variables at all give "", and on
// Windows only APPDATA counts, so USERPROFILE alone also gives "".
TEST(UserFilesTest, FolderOfEachSystem) {
  struct Case {
    paths::PathStyle style;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {paths::PathStyle::Posix, {{"HOME", "/home/ann"}}, "/home/ann/.config/pellarund/catalog.d"},
      {paths::PathStyle::Posix, {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/pellarund/catalog.d"},
      {paths::PathStyle::Posix,
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "rel"}},
       "/home/ann/.config/pellarund/catalog.d"},
      {paths::PathStyle::Posix, {}, ""},
      {paths::PathStyle::Windows,
       {{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}},
       "C:\\Users\\ann\\AppData\\Roaming\\pellarund\\catalog.d"},
      {paths::PathStyle::Windows, {{"USERPROFILE", "C:\\Users\\ann"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UserCatalogDir(testing::EnvOf(c.env), c.style), c.want);
}

}  // namespace
}  // namespace pel::catalog
