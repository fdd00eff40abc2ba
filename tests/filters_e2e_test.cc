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

// Seconds in a day; SetAge takes seconds, so 120 days is 120 * kDay.
constexpr long long kDay = 24 * 3600;

class FiltersTest : public testing::ProgramTest {
 protected:
  // A project whose node_modules holds bytes of data, everything in it last
  // changed days ago.
  void Project(const std::string& dir, size_t bytes, long long days) {
    WriteFile(dir + "/package-lock.json", "{}");
    WriteFile(dir + "/node_modules/dep/index.js", std::string(bytes, 'x'));
    // The file, its folder and node_modules all get the same age, so nothing in the item is newer
    // than days.
    for (const char* p : {"/node_modules/dep/index.js", "/node_modules/dep", "/node_modules"})
      testing::SetAge(dir + p, days * kDay);
  }

  // Four projects below ~/work: old and large, old and small, recent, and an
  // old one in a folder the user keeps out.
  void Projects() {
    // 3 << 20 is 3 MiB at 120 days, 40 << 10 is 40 KiB at 100 days, 2 << 20 is 2 MiB at 10 days,
    // and 1 << 20 is 1 MiB at 200 days.
    Project(home_ + "/work/old-big", 3 << 20, 120);
    Project(home_ + "/work/old-small", 40 << 10, 100);
    Project(home_ + "/work/recent", 2 << 20, 10);
    Project(home_ + "/work/keep/legacy", 1 << 20, 200);
  }

#ifdef _WIN32
  // On Windows the ignore file lives under APPDATA, which is pointed at the fixture's temporary
  // folder.
  std::map<std::string, std::string> Env() const override {
    std::map<std::string, std::string> vars = ProgramTest::Env();
    vars["APPDATA"] = appdata_;
    return vars;
  }
  std::string IgnoreFile() const { return appdata_ + "\\pellarund\\ignore"; }
  std::string appdata_ = tmp_ / "appdata";
#else
  std::string IgnoreFile() const { return home_ + "/.config/pellarund/ignore"; }
#endif
};

TEST_F(FiltersTest, CleanOneIdWithFilters) {
  Projects();
  // The scan keeps ~/work/keep out, so legacy is not in the last scan at all.
  ASSERT_EQ(Run({"scan", "--exclude", home_ + "/work/keep"}).status, 0);
  // 90d picks old-big (120 days) and old-small (100 days); recent, at 10 days, fails, which gives
  // two items.
  const ProcessResult dry = Run({"clean", "--id", "node-modules", "--older-than", "90d", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find(testing::Native(home_ + "/work/old-big/node_modules") + "\n"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find(testing::Native(home_ + "/work/old-small/node_modules") + "\n"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("recent"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("keep"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("Would move 2 items ("), std::string::npos) << dry.out;

  // Adding 1MB drops old-small (40 KiB) and keeps old-big (3 MiB); "y\n" answers the confirmation
  // prompt.
  const ProcessResult sized = Run({"clean", "--id", "node-modules", "--older-than", "90d", "--min-size", "1MB"}, "y\n");
  EXPECT_EQ(sized.status, 0) << sized.err;
  EXPECT_NE(sized.out.find("Move 1 items ("), std::string::npos) << sized.out;
  EXPECT_NE(sized.out.find("moved  " + testing::Native(home_ + "/work/old-big/node_modules")), std::string::npos)
      << sized.out;
  EXPECT_FALSE(std::filesystem::exists(home_ + "/work/old-big/node_modules"));
  EXPECT_TRUE(std::filesystem::exists(home_ + "/work/old-small/node_modules"));

  // Nothing passes: the plan's own answer, and nothing moves.
  const ProcessResult none = Run({"clean", "--id", "node-modules", "--older-than", "6m", "--yes"});
  EXPECT_EQ(none.out, "Nothing old enough to move.\n");
}

TEST_F(FiltersTest, CleanIdMisuse) {
  Projects();
  const struct {
    std::vector<std::string> args;
    const char* err;
  } before_scan[] = {
      {{"clean", "--id", "node-modules"}, "pellarund: no scan yet; scan first\n"},
      {{"clean", "--older-than", "90d", home_},
       "pellarund: --older-than and --min-size choose among the items of an --id\n"},
      {{"clean", "--id", "node-modules", home_}, "pellarund: give either paths or --id, not both\n"},
      {{"clean", "--id", "x", "--older-than", "90"}, "pellarund: \"90\": not an age (examples: 30d, 12w, 6m)\n"},
  };
  // Each misuse fails with status 1 and exactly its message on stderr. The last case has no scan
  // yet but still gets the age error, so the age is parsed before the last scan is read.
  for (const auto& c : before_scan) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  ASSERT_EQ(Run({"scan"}).status, 0);
  // Only after a scan is an unknown id reported as missing from it.
  EXPECT_EQ(Run({"clean", "--id", "no-such-id"}).err, "pellarund: no item with id \"no-such-id\" in the last scan\n");
}

TEST_F(FiltersTest, ScanFiltersShowAndTheLastScanKeepsAll) {
  Projects();
  // There is no --exclude here: old-big and legacy are old and large enough, old-small is too
  // small and recent is too young.
  const ProcessResult r = Run({"scan", "--older-than", "90d", "--min-size", "1MB"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(testing::Native(home_ + "/work/old-big/node_modules")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(testing::Native(home_ + "/work/keep/legacy/node_modules")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("old-small"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("recent"), std::string::npos) << r.out;
  // The user's limit replaces the 10 MB one: nothing is hidden.
  EXPECT_EQ(r.out.find("hidden"), std::string::npos) << r.out;

  // 2MB with no age filter keeps old-big (3 MiB) and recent (2 MiB) and drops legacy (1 MiB).
  const ProcessResult json = Run({"scan", "--json", "--min-size", "2MB"});
  EXPECT_NE(json.out.find("old-big"), std::string::npos);
  EXPECT_NE(json.out.find("recent"), std::string::npos);
  EXPECT_EQ(json.out.find("legacy"), std::string::npos);
  // The stored last scan holds all four items; the filters only narrow what is printed.
  const std::string stored = testing::ReadFileText(data_ + "/pellarund/last-scan.json");
  for (const char* name : {"old-big", "old-small", "recent", "legacy"})
    EXPECT_NE(stored.find(name), std::string::npos) << name;

  const ProcessResult bad = Run({"scan", "--min-size", "lots"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "pellarund: \"lots\": not a size (examples: 100MB, 1.5GB)\n");
  EXPECT_EQ(Run({"scan", "--exclude", "a**"}).err,
            "pellarund: --exclude \"a**\": \"**\" must stand alone between separators\n");
}

TEST_F(FiltersTest, IgnoreFileAppliesAndReportsBadLines) {
  Projects();
  // The ignore file's first line is a comment, its second uses ~ for the home folder, and its
  // third is malformed and is reported by its line number.
  WriteFile(IgnoreFile(), "# mine\n~/work/keep\n/x/y**\n");
  const ProcessResult r = Run({"scan", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("legacy"), std::string::npos) << r.out;
  // old-small still shows with --all, so only the ignored folder drops out; the warning goes to
  // standard output.
  EXPECT_NE(r.out.find("old-small"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("warning: " + IgnoreFile() +
                       ":3: bad pattern \"/x/y**\": \"**\" must stand alone between separators\n"),
            std::string::npos)
      << r.out;
}

TEST_F(FiltersTest, KeptFoldersAreListedHeldBack) {
  Projects();
  // An empty marker file in keep holds back every item below it.
  WriteFile(home_ + "/work/keep/.pellarund-keep", "");
  const ProcessResult r = Run({"scan", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The kept note sits on the line after the path, indented by 41 spaces.
  EXPECT_NE(r.out.find(testing::Native(home_ + "/work/keep/legacy/node_modules") + "\n" + std::string(41, ' ') +
                       "kept by .pellarund-keep\n"),
            std::string::npos)
      << r.out;
  const ProcessResult refused = Run({"clean", "--yes", home_ + "/work/keep/legacy/node_modules"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "pellarund: " + home_ + "/work/keep/legacy/node_modules: kept by .pellarund-keep\n");
  // Cleaning the id passes over kept items instead of failing on them.
  const ProcessResult by_id = Run({"clean", "--id", "node-modules", "--dry-run"});
  EXPECT_EQ(by_id.status, 0) << by_id.err;
  EXPECT_EQ(by_id.out.find("legacy"), std::string::npos) << by_id.out;
  // Without an age filter the id covers old-big, old-small and recent; legacy is passed over,
  // which gives three.
  EXPECT_NE(by_id.out.find("Would move 3 items"), std::string::npos) << by_id.out;
}

}  // namespace
}  // namespace pel
