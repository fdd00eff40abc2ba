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
std::string handItem(const std::string& data, const std::string& id, const std::string& when = "2000-01-01T00:00:00Z") {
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
    testing::MakeDirs(root);
    ram = std::make_unique<testing::TmpfsMount>(root, "256m");
    if (!ram->mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
    testing::MakeDirs(home);
    testing::MakeDirs(data);
  }
  ProcessResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, {{"HOME", home}, {"XDG_DATA_HOME", data}, {"TZ", "UTC"}});
  }

  TempDir tmp;
  // Everything lies on a tmpfs: 100,000 folders on a disk take minutes.
  std::string root = tmp / "ram";
  std::string home = root + "/home";
  std::string data = root + "/data";
  std::unique_ptr<testing::TmpfsMount> ram;
};

// Purge used to crash on deep trees, and the automatic purge at every start
// then crashed every command.
TEST_F(SafetyTest, AutomaticPurgeOfADeepItem) {
  const std::string item = handItem(data, "deep-1");
  testing::MakeDeepTree(item + "/payload", 100000);
  const ProcessResult listed = run({"quarantine"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "Purged 1 quarantined items older than 14 days (1 B).\n");
  EXPECT_FALSE(fs::exists(item));
}

// A failing automatic purge is reported and the command goes on; the files
// behind a bind mount inside the item are never touched.
TEST_F(SafetyTest, AutomaticPurgeStopsAtABindMountAndTheCommandGoesOn) {
  const std::string item = handItem(data, "bound-1");
  WriteFile(item + "/payload/own", "own");
  testing::MakeDirs(item + "/payload/inner");
  WriteFile(home + "/canary/precious", "precious");
  testing::BindMount bound(home + "/canary", item + "/payload/inner");
  ASSERT_TRUE(bound.mounted());
  const ProcessResult listed = run({"quarantine"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err,
            "purge: bound-1: a file system is mounted at " + item + "/payload/inner; unmount it, then purge again\n");
  EXPECT_NE(listed.out.find("bound-1"), std::string::npos) << listed.out;
  EXPECT_EQ(testing::ReadFileText(home + "/canary/precious"), "precious");
  EXPECT_EQ(testing::ReadFileText(item + "/payload/own"), "own");
}

// An ordinary user's purge opens up the user's folders that deny all access.
TEST_F(SafetyTest, PurgeAsAnOrdinaryUserOpensFoldersWithoutPermissions) {
  const std::string item = handItem(data, "closed-1", FormatUtc(Now()));
  WriteFile(item + "/payload/closed/inner/file", "x");
  for (const auto& entry : fs::recursive_directory_iterator(root)) chown(entry.path().c_str(), 65534, 65534);
  chown(root.c_str(), 65534, 65534);
  chmod((item + "/payload/closed/inner").c_str(), 0);
  chmod((item + "/payload/closed").c_str(), 0);
  const ProcessResult purged = testing::RunProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                    "--clear-groups", testing::BinaryPath(), "purge", "--all", "--yes"},
                                                   {{"HOME", home}, {"XDG_DATA_HOME", data}, {"TZ", "UTC"}});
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
    testing::MakeDirs(real + "/share");
    ASSERT_EQ(symlink(real.c_str(), (home + "/.local").c_str()), 0);
  }
  std::map<std::string, std::string> env() const override {
    std::map<std::string, std::string> vars = ProgramTest::env();
    vars["XDG_DATA_HOME"] = home + "/.local/share";
    return vars;
  }
  std::string real = tmp / "real";
};

TEST_F(LinkedDataFolderTest, ScanOverTheLinksTargetSkipsTheQuarantine) {
  const std::string modules = home + "/web/node_modules";
  WriteFile(home + "/web/package-lock.json", "{}");
  WriteFile(modules + "/dep/__pycache__/m.pyc", std::string(5000, 'c'));
  WriteFile(modules + "/dep/node_modules/x/index.js", std::string(5000, 'x'));
  ASSERT_EQ(run({"scan"}).status, 0);
  const ProcessResult cleaned = run({"clean", "--yes", modules});
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_TRUE(cleaned.out.ends_with(" to quarantine. The space comes back when it is purged in 14 days.\n"))
      << cleaned.out;

  const std::string quarantine = real + "/share/pellarund/quarantine";
  ASSERT_TRUE(fs::is_directory(quarantine));
  const std::string item = fs::directory_iterator(quarantine)->path().string();
  for (const std::string& root : {real, real + "/share", home + "/.local/share/pellarund"}) {
    const ProcessResult scanned = run({"scan", "--json", "--root", root});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    for (const auto& listed : nlohmann::json::parse(scanned.out)["items"])
      EXPECT_FALSE(listed["path"].get<std::string>().starts_with(real + "/share/pellarund")) << listed["path"];
  }
  // A root that is the data folder itself is said to be skipped.
  const ProcessResult own = run({"scan", "--json", "--root", real + "/share/pellarund"});
  EXPECT_NE(own.out.find(real + "/share/pellarund: inside Pellarund's own folders, not scanned"), std::string::npos)
      << own.out;
  const std::string inner = item + "/payload/dep/__pycache__";
  const ProcessResult refused = run({"clean", "--yes", inner});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(fs::exists(inner + "/m.pyc"));
  const ProcessResult restored = run({"restore", fs::path(item).filename().string()});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(testing::ReadFileText(modules + "/dep/__pycache__/m.pyc"), std::string(5000, 'c'));
}

}  // namespace
}  // namespace pel
