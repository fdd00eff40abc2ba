// End-to-end tests of what the command line does with folders that changed
// after the scan and with names that are not plain text.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/program_fixture.h"

namespace pel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::WriteFile;

class NamesTest : public testing::ProgramTest {
 protected:
  // A project whose node_modules the scan lists as cleanable.
  void NodeProject(const std::string& dir) const {
    // The lockfile marks the project, so its 5000-byte node_modules is detected.
    WriteFile(dir + "/package-lock.json", "{}");
    WriteFile(dir + "/node_modules/x/index.js", std::string(5000, 'x'));
  }
  std::string QuarantineListing() const { return Run({"quarantine"}).out; }
};

TEST_F(NamesTest, FolderSwappedForAFileIsNeverMoved) {
  NodeProject(home_ + "/a");
  NodeProject(home_ + "/b");
  ASSERT_EQ(Run({"scan"}).status, 0);
  fs::remove_all(home_ + "/b/node_modules");
  WriteFile(home_ + "/b/node_modules", "a file now");

  // b's node_modules became a file after the scan, so the clean of both is refused before anything
  // moves: a stays, standard output is empty and the quarantine is empty.
  const ProcessResult r = Run({"clean", "--yes", home_ + "/a/node_modules", home_ + "/b/node_modules"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "pellarund: " + home_ + "/b/node_modules: changed since the last scan; run `pellarund scan` again\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(home_ + "/a/node_modules/x/index.js"));
  EXPECT_EQ(testing::ReadFileText(home_ + "/b/node_modules"), "a file now");
  EXPECT_EQ(QuarantineListing(), "Quarantine is empty.\n");
}

// A name with bytes that are not UTF-8 is stored with U+FFFD, which is also
// the real name of the folder beside it.
TEST_F(NamesTest, NameThatIsNotUtf8NeverMovesItsLookalike) {
  const std::string raw = home_ + "/p\xff\xff";
  const std::string lookalike = home_ + "/p\uFFFD\uFFFD";
  NodeProject(raw);
  // There is no lockfile beside it, so the scan does not list this folder.
  WriteFile(lookalike + "/node_modules/x/index.js", "not scanned: no lockfile beside it");
  const ProcessResult scanned = Run({"scan", "--all"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_NE(scanned.out.find("never cleaned: its name is not valid UTF-8, so its path could not be stored exactly\n"),
            std::string::npos)
      << scanned.out;
  // The raw item is listed but adds nothing to what can be cleaned.
  EXPECT_NE(scanned.out.find(", 0 B of it cleanable (marked *)"), std::string::npos) << scanned.out;

  // The lookalike's text equals the raw item's stored path, and the clean refuses instead of
  // touching either folder.
  const ProcessResult refused = Run({"clean", "--yes", lookalike + "/node_modules"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "pellarund: " + lookalike +
                             "/node_modules: never cleaned: its name is not valid UTF-8, so its path could not be "
                             "stored exactly\n");
  EXPECT_TRUE(fs::exists(lookalike + "/node_modules/x/index.js"));
  EXPECT_TRUE(fs::exists(raw + "/node_modules/x/index.js"));

  // Once the lookalike is a scanned item too, a clean of its text moves it
  // and only it.
  WriteFile(lookalike + "/package-lock.json", "{}");
  ASSERT_EQ(Run({"scan"}).status, 0);
  const ProcessResult moved = Run({"clean", "--yes", lookalike + "/node_modules"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_FALSE(fs::exists(lookalike + "/node_modules"));
  EXPECT_TRUE(fs::exists(raw + "/node_modules/x/index.js"));
}

TEST_F(NamesTest, NamesReachTheTerminalAsText) {
  // The name holds terminal escapes that clear the screen and set a title, a bell, a right-to-left
  // override and a carriage return.
  const std::string hostile = home_ + "/\x1b[2J\x1b]0;owned\a\u202eevil\r";
  // The same name as the test expects it printed, with each control character written as a
  // backslash escape.
  const std::string shown = home_ + "/\\x1b[2J\\x1b]0;owned\\a\\u202eevil\\r";
  NodeProject(hostile);
  const ProcessResult scanned = Run({"scan", "--all"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_NE(scanned.out.find(shown + "/node_modules\n"), std::string::npos) << scanned.out;

  const ProcessResult moved = Run({"clean", "--yes", hostile + "/node_modules"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_NE(moved.out.find("moved  " + shown + "/node_modules  (restore: "), std::string::npos) << moved.out;
  const ProcessResult listed = Run({"quarantine"});
  EXPECT_NE(listed.out.find(shown + "/node_modules\n"), std::string::npos) << listed.out;
  // Adding U+2066 gives a path that is not in the last scan; the error shows that character
  // escaped too.
  const ProcessResult refused = Run({"clean", hostile + "/node_modules\u2066"});
  EXPECT_EQ(refused.err, "pellarund: " + shown +
                             "/node_modules\\u2066: not in the last scan; run `pellarund scan` and "
                             "use a path it lists\n");
  // An unknown flag is echoed back with its escape byte shown as text.
  const ProcessResult bad_flag = Run({"scan", "--\x1b[2J"});
  EXPECT_TRUE(bad_flag.err.starts_with("flag provided but not defined: -\\x1b[2J\n")) << bad_flag.err;
  // No output of any step carries a raw ESC byte or the right-to-left override.
  for (const ProcessResult* r : {&scanned, &moved, &listed, &refused, &bad_flag}) {
    EXPECT_EQ((r->out + r->err).find('\x1b'), std::string::npos) << r->out << r->err;
    EXPECT_EQ((r->out + r->err).find("\u202e"), std::string::npos);
  }
}

TEST_F(NamesTest, ScanArguments) {
  // A folder given without --root is refused, before anything is scanned.
  const ProcessResult positional = Run({"scan", home_});
  // A bare folder is refused with status 1, and no last scan is written.
  EXPECT_EQ(positional.status, 1);
  EXPECT_EQ(positional.err, "pellarund: usage: pellarund scan [--json] [--all] [--all-drives] [--root DIR]... (\"" +
                                home_ + "\" is not a flag; folders to search are given with --root)\n");
  EXPECT_EQ(positional.out, "");
  EXPECT_FALSE(fs::exists(data_ + "/pellarund/last-scan.json"));

  // An empty --root is an unreadable root, not the working folder.
  WriteFile(home_ + "/work/__pycache__/m.pyc", std::string(5000, 'x'));
  // Run from ~/work with --root= set to nothing: the scan must not fall back to the working
  // folder, so its __pycache__ is absent and lstat of the empty path shows up as a warning.
  const ProcessResult empty =
      testing::RunProcess({testing::BinaryPath(), "scan", "--json", "--root="}, Env(), "", home_ + "/work");
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out.find("__pycache__"), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("\"warnings\": [\n    \"lstat : no such file or directory\"\n  ]"), std::string::npos)
      << empty.out;
}

}  // namespace
}  // namespace pel
