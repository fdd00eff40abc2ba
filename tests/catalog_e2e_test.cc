// The user's own catalogue files, as the commands see them: loaded after the
// built-in ones, a broken or clashing file reported once and skipped, and
// `pellarund catalog` naming every entry's file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/program_fixture.h"

namespace pel {
namespace {

using testing::ProcessResult;
using testing::WriteFile;

// The search resumes one character past each match, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty part would match at every position.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class UserCatalogTest : public testing::ProgramTest {
 protected:
  // Writes one valid user file, one with an invalid id and one whose id clashes with a built-in
  // entry, plus 10000 bytes for the valid entry's folder to hold.
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile(dir_ + "/mine.yaml",
              "tool: \"My tool\"\n"
              "entries:\n"
              "  - id: my-cache\n"
              "    name: \"My tool's cache\"\n"
              "    paths:\n"
              "      linux: [\"~/mine/cache\"]\n"
              "    kind: cache\n"
              "    safety: regenerable\n"
              "    if_deleted: \"Rebuilt on the next run.\"\n"
              "    verified: {by: me, on: \"2026-12-17\", source: \"https://example.org/cache\"}\n");
    WriteFile(dir_ + "/bad.yaml",
              "tool: Bad\nentries:\n  - {id: Bad_Id, name: B, paths: {linux: [\"~/b\"]}, kind: cache, "
              "safety: unknown, if_deleted: b}\n");
    // npm-cache is already defined in the built-in npm.yaml, so this whole file is skipped.
    WriteFile(dir_ + "/clash.yaml",
              "tool: Clash\nentries:\n  - {id: npm-cache, name: C, paths: {linux: [\"~/c\"]}, "
              "kind: cache, safety: unknown, if_deleted: c}\n");
    WriteFile(home_ + "/mine/cache/blob", std::string(10000, 'x'));
  }
  // The folder of the user's own catalogue files, below the fixture's home.
  std::string dir_ = home_ + "/.config/pellarund/catalog.d";
};

TEST_F(UserCatalogTest, CatalogCommandListsEveryEntryWithItsFile) {
  const ProcessResult listed = Run({"catalog"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Built-in entries are listed with "built-in" and their file name, and user entries with their
  // full path.
  EXPECT_NE(listed.out.find("built-in npm.yaml\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("my-cache"), std::string::npos);
  EXPECT_NE(listed.out.find(dir_ + "/mine.yaml\n"), std::string::npos) << listed.out;
  // Only the one entry of mine.yaml counts as the user's own, since both other files were skipped.
  EXPECT_NE(listed.out.find(", 1 from your own files in " + dir_ + ".\n"), std::string::npos) << listed.out;
  // Each skipped file is reported once on stderr, with its path and the reason.
  EXPECT_EQ(listed.err, "catalogue file skipped: " + dir_ + "/bad.yaml: line 3: Bad_Id: id must be kebab-case\n" +
                            "catalogue file skipped: " + dir_ +
                            "/clash.yaml: id \"npm-cache\" already used in built-in npm.yaml\n");

  const ProcessResult json = Run({"catalog", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["user_dir"], dir_);
  EXPECT_EQ(parsed["problems"].size(), 2u);
  // User entries come after the built-in ones, so the last entry is my-cache and the first is
  // built-in.
  const auto& last = parsed["entries"].back();
  EXPECT_EQ(last["id"], "my-cache");
  EXPECT_EQ(last["builtin"], false);
  EXPECT_EQ(last["file"], dir_ + "/mine.yaml");
  // The "~" in the file's path is expanded to the fixture's home.
  EXPECT_EQ(last["paths"], nlohmann::json::array({home_ + "/mine/cache"}));
  EXPECT_EQ(parsed["entries"].front()["builtin"], true);

  // An extra argument to catalog is a usage error, with status 1.
  EXPECT_EQ(Run({"catalog", "extra"}).status, 1);
}

// Every command loads the catalogue once and says so once; the user's entry
// finds its folder like a built-in one.
TEST_F(UserCatalogTest, ScanUsesTheUserEntryAndReportsSkippedFilesOnce) {
  const ProcessResult scanned = Run({"scan", "--json", "--all"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  // Exactly two skip reports, even though scanning loads the catalogue as part of its work.
  EXPECT_EQ(Count(scanned.err, "catalogue file skipped: "), 2u) << scanned.err;
  EXPECT_EQ(Count(scanned.err, "/bad.yaml: line 3: "), 1u) << scanned.err;
  const auto parsed = nlohmann::json::parse(scanned.out);
  bool found = false;
  for (const auto& item : parsed["items"]) {
    if (item["id"] != "my-cache") continue;
    found = true;
    EXPECT_EQ(item["path"], home_ + "/mine/cache");
    // A regenerable entry that finds its folder is reported as cleanable.
    EXPECT_EQ(item["cleanable"], true);
  }
  EXPECT_TRUE(found) << scanned.out;
}

}  // namespace
}  // namespace pel
