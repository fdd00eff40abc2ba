// The command line's cases that only POSIX can run: the home folder's
// variable is HOME there (cli_win32_test.cc covers USERPROFILE and
// LOCALAPPDATA), and a read-only data folder needs another user (setpriv).
#include <gtest/gtest.h>
#include <sys/stat.h>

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
