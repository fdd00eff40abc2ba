// The automatic purge at every command's start, and purge as an ordinary
// user, on the trees that used to stop them: an item 100,000 folders deep, a
// bind mount inside an item, folders without any permission.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "base/time.h"
#include "tests/program_fixture.h"
#include "tests/testutil.h"

namespace pel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::TempDir;
using testing::WriteFile;

// A quarantined item written by hand, quarantined at the given time.
std::string HandItem(const std::string& data, const std::string& id, const std::string& when = "2000-01-01T00:00:00Z") {
  const std::string dir = data + "/pellarund/quarantine/" + id;
  WriteFile(dir + "/manifest.json", R"({"id": ")" + id + R"(", "original_path": "/nowhere/)" + id +
                                        R"(", "definition_id": "x", "bytes": 1, "quarantined_at": ")" + when + R"("})");
  testing::MakeDirs(dir + "/payload");
  return dir;
}

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::IsRoot()) GTEST_SKIP() << "needs root for mounts and another user";
    testing::MakeDirs(root_);
    ram_ = std::make_unique<testing::TmpfsMount>(root_, "256m");
    if (!ram_->Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
    testing::MakeDirs(home_);
    testing::MakeDirs(data_);
  }
  ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, {{"HOME", home_}, {"XDG_DATA_HOME", data_}, {"TZ", "UTC"}});
  }

  TempDir tmp_;
  // Everything lies on a tmpfs: 100,000 folders on a disk take minutes.
  std::string root_ = tmp_ / "ram";
  std::string home_ = root_ + "/home";
  std::string data_ = root_ + "/data";
  std::unique_ptr<testing::TmpfsMount> ram_;
};

// Purge used to crash on deep trees, and the automatic purge at every start
// then crashed every command.
TEST_F(SafetyTest, AutomaticPurgeOfADeepItem) {
  const std::string item = HandItem(data_, "deep-1");
  testing::MakeDeepTree(item + "/payload", 100000);
  const ProcessResult listed = Run({"quarantine"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "Purged 1 quarantined items older than 14 days (1 B).\n");
  EXPECT_FALSE(fs::exists(item));
}

// A failing automatic purge is reported and the command goes on; the files
// behind a bind mount inside the item are never touched.
TEST_F(SafetyTest, AutomaticPurgeStopsAtABindMountAndTheCommandGoesOn) {
  const std::string item = HandItem(data_, "bound-1");
  WriteFile(item + "/payload/own", "own");
  testing::MakeDirs(item + "/payload/inner");
  WriteFile(home_ + "/canary/precious", "precious");
  testing::BindMount bound(home_ + "/canary", item + "/payload/inner");
  ASSERT_TRUE(bound.Mounted());
  const ProcessResult listed = Run({"quarantine"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err,
            "purge: bound-1: a file system is mounted at " + item + "/payload/inner; unmount it, then purge again\n");
  EXPECT_NE(listed.out.find("bound-1"), std::string::npos) << listed.out;
  EXPECT_EQ(testing::ReadFileText(home_ + "/canary/precious"), "precious");
  EXPECT_EQ(testing::ReadFileText(item + "/payload/own"), "own");
}

// An ordinary user's purge opens up the user's folders that deny all access.
TEST_F(SafetyTest, PurgeAsAnOrdinaryUserOpensFoldersWithoutPermissions) {
  const std::string item = HandItem(data_, "closed-1", FormatUtc(Now()));
  WriteFile(item + "/payload/closed/inner/file", "x");
  for (const auto& entry : fs::recursive_directory_iterator(root_)) chown(entry.path().c_str(), 65534, 65534);
  chown(root_.c_str(), 65534, 65534);
  chmod((item + "/payload/closed/inner").c_str(), 0);
  chmod((item + "/payload/closed").c_str(), 0);
  const ProcessResult purged = testing::RunProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                    "--clear-groups", testing::BinaryPath(), "purge", "--all", "--yes"},
                                                   {{"HOME", home_}, {"XDG_DATA_HOME", data_}, {"TZ", "UTC"}});
  EXPECT_EQ(purged.status, 0) << purged.err;
  EXPECT_EQ(purged.out, "Purged 1 items (1 B).\n");
  EXPECT_FALSE(fs::exists(item));
}

// The data folder reached through a symbolic link (XDG_DATA_HOME below a
// linked ~/.local): a scan whose root is the link's target never lists a
// folder inside a quarantined payload, so nothing of one can be cleaned.
class LinkedDataFolderTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    testing::MakeDirs(real_ + "/share");
    ASSERT_EQ(symlink(real_.c_str(), (home_ + "/.local").c_str()), 0);
  }
  std::map<std::string, std::string> Env() const override {
    std::map<std::string, std::string> vars = ProgramTest::Env();
    vars["XDG_DATA_HOME"] = home_ + "/.local/share";
    return vars;
  }
  std::string real_ = tmp_ / "real";
};

TEST_F(LinkedDataFolderTest, ScanOverTheLinksTargetSkipsTheQuarantine) {
  const std::string modules = home_ + "/web/node_modules";
  WriteFile(home_ + "/web/package-lock.json", "{}");
  WriteFile(modules + "/dep/__pycache__/m.pyc", std::string(5000, 'c'));
  WriteFile(modules + "/dep/node_modules/x/index.js", std::string(5000, 'x'));
  ASSERT_EQ(Run({"scan"}).status, 0);
  const ProcessResult cleaned = Run({"clean", "--yes", modules});
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_TRUE(cleaned.out.ends_with(" to quarantine. The space comes back when it is purged in 14 days.\n"))
      << cleaned.out;

  const std::string quarantine = real_ + "/share/pellarund/quarantine";
  ASSERT_TRUE(fs::is_directory(quarantine));
  const std::string item = fs::directory_iterator(quarantine)->path().string();
  for (const std::string& root : {real_, real_ + "/share", home_ + "/.local/share/pellarund"}) {
    const ProcessResult scanned = Run({"scan", "--json", "--root", root});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    for (const auto& listed : nlohmann::json::parse(scanned.out)["items"])
      EXPECT_FALSE(listed["path"].get<std::string>().starts_with(real_ + "/share/pellarund")) << listed["path"];
  }
  // A root that is the data folder itself is said to be skipped.
  const ProcessResult own = Run({"scan", "--json", "--root", real_ + "/share/pellarund"});
  EXPECT_NE(own.out.find(real_ + "/share/pellarund: inside Pellarund's own folders, not scanned"), std::string::npos)
      << own.out;
  const std::string inner = item + "/payload/dep/__pycache__";
  const ProcessResult refused = Run({"clean", "--yes", inner});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(fs::exists(inner + "/m.pyc"));
  const ProcessResult restored = Run({"restore", fs::path(item).filename().string()});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(testing::ReadFileText(modules + "/dep/__pycache__/m.pyc"), std::string(5000, 'c'));
}

}  // namespace
}  // namespace pel
