// End-to-end tests of the user's selections on the command line: excluded
// folders, the ignore file, age and size filters and cleaning one id.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/program_fixture.h"

namespace pel {
namespace {

using testing::ProcessResult;
using testing::WriteFile;

constexpr long long kDay = 24 * 3600;

class FiltersTest : public testing::ProgramTest {
 protected:
  // A project whose node_modules holds bytes of data, everything in it last
  // changed days ago.
  void project(const std::string& dir, size_t bytes, long long days) {
    WriteFile(dir + "/package-lock.json", "{}");
    WriteFile(dir + "/node_modules/dep/index.js", std::string(bytes, 'x'));
    for (const char* p : {"/node_modules/dep/index.js", "/node_modules/dep", "/node_modules"})
      testing::SetAge(dir + p, days * kDay);
  }

  // Four projects below ~/work: old and large, old and small, recent, and an
  // old one in a folder the user keeps out.
  void projects() {
    project(home + "/work/old-big", 3 << 20, 120);
    project(home + "/work/old-small", 40 << 10, 100);
    project(home + "/work/recent", 2 << 20, 10);
    project(home + "/work/keep/legacy", 1 << 20, 200);
  }

#ifdef _WIN32
  std::map<std::string, std::string> env() const override {
    std::map<std::string, std::string> vars = ProgramTest::env();
    vars["APPDATA"] = appdata;
    return vars;
  }
  std::string ignoreFile() const { return appdata + "\\pellarund\\ignore"; }
  std::string appdata = tmp / "appdata";
#else
  std::string ignoreFile() const { return home + "/.config/pellarund/ignore"; }
#endif
};

TEST_F(FiltersTest, CleanOneIdWithFilters) {
  projects();
  ASSERT_EQ(run({"scan", "--exclude", home + "/work/keep"}).status, 0);
  const ProcessResult dry = run({"clean", "--id", "node-modules", "--older-than", "90d", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find(testing::Native(home + "/work/old-big/node_modules") + "\n"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find(testing::Native(home + "/work/old-small/node_modules") + "\n"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("recent"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("keep"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("Would move 2 items ("), std::string::npos) << dry.out;

  const ProcessResult sized = run({"clean", "--id", "node-modules", "--older-than", "90d", "--min-size", "1MB"}, "y\n");
  EXPECT_EQ(sized.status, 0) << sized.err;
  EXPECT_NE(sized.out.find("Move 1 items ("), std::string::npos) << sized.out;
  EXPECT_NE(sized.out.find("moved  " + testing::Native(home + "/work/old-big/node_modules")), std::string::npos)
      << sized.out;
  EXPECT_FALSE(std::filesystem::exists(home + "/work/old-big/node_modules"));
  EXPECT_TRUE(std::filesystem::exists(home + "/work/old-small/node_modules"));

  // Nothing passes: the plan's own answer, and nothing moves.
  const ProcessResult none = run({"clean", "--id", "node-modules", "--older-than", "6m", "--yes"});
  EXPECT_EQ(none.out, "Nothing old enough to move.\n");
}

TEST_F(FiltersTest, CleanIdMisuse) {
  projects();
  const struct {
    std::vector<std::string> args;
    const char* err;
  } before_scan[] = {
      {{"clean", "--id", "node-modules"}, "pellarund: no scan yet; scan first\n"},
      {{"clean", "--older-than", "90d", home},
       "pellarund: --older-than and --min-size choose among the items of an --id\n"},
      {{"clean", "--id", "node-modules", home}, "pellarund: give either paths or --id, not both\n"},
      {{"clean", "--id", "x", "--older-than", "90"}, "pellarund: \"90\": not an age (examples: 30d, 12w, 6m)\n"},
  };
  for (const auto& c : before_scan) {
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  ASSERT_EQ(run({"scan"}).status, 0);
  EXPECT_EQ(run({"clean", "--id", "no-such-id"}).err, "pellarund: no item with id \"no-such-id\" in the last scan\n");
}

TEST_F(FiltersTest, ScanFiltersShowAndTheLastScanKeepsAll) {
  projects();
  const ProcessResult r = run({"scan", "--older-than", "90d", "--min-size", "1MB"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(testing::Native(home + "/work/old-big/node_modules")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(testing::Native(home + "/work/keep/legacy/node_modules")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("old-small"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("recent"), std::string::npos) << r.out;
  // The user's limit replaces the 10 MB one: nothing is hidden.
  EXPECT_EQ(r.out.find("hidden"), std::string::npos) << r.out;

  const ProcessResult json = run({"scan", "--json", "--min-size", "2MB"});
  EXPECT_NE(json.out.find("old-big"), std::string::npos);
  EXPECT_NE(json.out.find("recent"), std::string::npos);
  EXPECT_EQ(json.out.find("legacy"), std::string::npos);
  const std::string stored = testing::ReadFileText(data + "/pellarund/last-scan.json");
  for (const char* name : {"old-big", "old-small", "recent", "legacy"})
    EXPECT_NE(stored.find(name), std::string::npos) << name;

  const ProcessResult bad = run({"scan", "--min-size", "lots"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "pellarund: \"lots\": not a size (examples: 100MB, 1.5GB)\n");
  EXPECT_EQ(run({"scan", "--exclude", "a**"}).err,
            "pellarund: --exclude \"a**\": \"**\" must stand alone between separators\n");
}

TEST_F(FiltersTest, IgnoreFileAppliesAndReportsBadLines) {
  projects();
  WriteFile(ignoreFile(), "# mine\n~/work/keep\n/x/y**\n");
  const ProcessResult r = run({"scan", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("legacy"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("old-small"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("warning: " + ignoreFile() +
                       ":3: bad pattern \"/x/y**\": \"**\" must stand alone between separators\n"),
            std::string::npos)
      << r.out;
}

TEST_F(FiltersTest, KeptFoldersAreListedHeldBack) {
  projects();
  WriteFile(home + "/work/keep/.pellarund-keep", "");
  const ProcessResult r = run({"scan", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(testing::Native(home + "/work/keep/legacy/node_modules") + "\n" + std::string(41, ' ') +
                       "kept by .pellarund-keep\n"),
            std::string::npos)
      << r.out;
  const ProcessResult refused = run({"clean", "--yes", home + "/work/keep/legacy/node_modules"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "pellarund: " + home + "/work/keep/legacy/node_modules: kept by .pellarund-keep\n");
  // Cleaning the id passes over kept items instead of failing on them.
  const ProcessResult by_id = run({"clean", "--id", "node-modules", "--dry-run"});
  EXPECT_EQ(by_id.status, 0) << by_id.err;
  EXPECT_EQ(by_id.out.find("legacy"), std::string::npos) << by_id.out;
  EXPECT_NE(by_id.out.find("Would move 3 items"), std::string::npos) << by_id.out;
}

}  // namespace
}  // namespace pel
