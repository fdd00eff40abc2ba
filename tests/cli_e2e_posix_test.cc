// The command line's cases that only POSIX can run: the home folder's
// variable is HOME there (cli_win32_test.cc covers USERPROFILE and
// LOCALAPPDATA), and a read-only data folder needs another user (setpriv).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/program_fixture.h"

namespace pel {
namespace {

using testing::ProcessResult;

class CliPosixTest : public testing::ProgramTest {
 protected:
  ProcessResult RunWith(std::map<std::string, std::string> vars, std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, vars);
  }
};

TEST_F(CliPosixTest, UnsetHomeFailsEveryCommand) {
  const ProcessResult r = RunWith({{"PATH", "/usr/bin:/bin"}}, {"quarantine"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pellarund: HOME is not set\n");
}

// The shells' completion lists the cleanable and the quarantined items on
// every Tab press: the listings delete nothing, and the next real command
// purges what is due.
TEST_F(CliPosixTest, CompletionListingNeverPurges) {
  testing::WriteFile(home_ + "/proj/__pycache__/m.pyc", std::string(20000, 'x'));
  testing::WriteFile(home_ + "/proj/lib/__pycache__/m.pyc", std::string(20000, 'x'));
  ASSERT_EQ(Run({"scan", "--root", home_ + "/proj"}).status, 0);
  ASSERT_EQ(Run({"clean", "--yes", home_ + "/proj/lib/__pycache__"}).status, 0);
  const std::string aged = data_ + "/pellarund/quarantine/x-1";
  testing::WriteFile(aged + "/manifest.json",
                     R"({"id": "x-1", "original_path": "/nowhere/x-1", "definition_id": "x", "bytes": 1,)"
                     R"( "quarantined_at": "2000-01-01T00:00:00Z"})");
  testing::MakeDirs(aged + "/payload");

  const ProcessResult listed = Run({"clean", "--list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "python-pycache\t" + home_ + "/proj/__pycache__\n");
  EXPECT_EQ(listed.err, "");
  EXPECT_TRUE(std::filesystem::exists(aged + "/payload"));

  // What can still come back, not what is due.
  const ProcessResult restorable = Run({"restore", "--list"});
  EXPECT_EQ(restorable.status, 0) << restorable.err;
  EXPECT_TRUE(restorable.out.starts_with("python-pycache-")) << restorable.out;
  EXPECT_TRUE(restorable.out.ends_with("\t" + home_ + "/proj/lib/__pycache__\n")) << restorable.out;
  EXPECT_EQ(std::count(restorable.out.begin(), restorable.out.end(), '\n'), 1) << restorable.out;
  EXPECT_EQ(restorable.err, "");
  EXPECT_TRUE(std::filesystem::exists(aged + "/payload"));

  const ProcessResult next = Run({"quarantine"});
  EXPECT_EQ(next.err, "Purged 1 quarantined items older than 14 days (1 B).\n");
  EXPECT_FALSE(std::filesystem::exists(aged));
}

TEST_F(CliPosixTest, ReadOnlyDataFolderKeepsTheOldLastScan) {
  ASSERT_EQ(Run({"scan"}).status, 0);
  const std::string before = testing::ReadFileText(data_ + "/pellarund/last-scan.json");
  chmod((data_ + "/pellarund").c_str(), 0555);
  const int status = testing::RunUnprivileged([&] {
    const ProcessResult r = Run({"scan", "--json"});
    if (r.status != 1 || r.out != "") return 10;
    if (r.err.find("pellarund: ") == std::string::npos) return 11;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::ReadFileText(data_ + "/pellarund/last-scan.json"), before);
}

}  // namespace
}  // namespace pel
