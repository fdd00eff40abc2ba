#include "clean/plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "clean/plan_fixture_test.h"
#include "clean/rules.h"
#include "platform/fs.h"
#include "scan/run.h"
#include "scan/sizer.h"
#include "tests/testutil.h"

namespace pel::clean {
namespace {

namespace fs = std::filesystem;
using pel::testing::MakeDirs;
using pel::testing::SetAge;
using pel::testing::TempDir;
using pel::testing::WriteFile;

TEST_F(PlanTest, WholeItemsBecomeTargetsInRequestOrder) {
  item(home + "/a/node_modules", "node-modules", 100);
  item(home + "/.npm/_cacache", "npm-cache", 7);
  auto planned = plan({home + "/.npm//_cacache/", home + "/a/./node_modules", home + "/.npm/_cacache"});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 3u);
  EXPECT_EQ((*planned)[0].Path, pel::testing::Native(home + "/.npm/_cacache"));
  EXPECT_EQ((*planned)[0].DefinitionID, "npm-cache");
  EXPECT_EQ((*planned)[0].Bytes, 7);
  EXPECT_EQ((*planned)[1].Path, pel::testing::Native(home + "/a/node_modules"));
  EXPECT_EQ((*planned)[1].Bytes, 100);
  EXPECT_EQ((*planned)[2].Path, pel::testing::Native(home + "/.npm/_cacache"));  // twice asked, twice planned
}

TEST_F(PlanTest, RelativePathsResolveAgainstTheWorkingFolder) {
  item(home + "/proj/node_modules");
  const fs::path before = fs::current_path();
  fs::current_path(home + "/proj");
  auto planned = plan({"node_modules", "../proj/./node_modules/"});
  fs::current_path(before);
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 2u);
  EXPECT_EQ((*planned)[0].Path, pel::testing::Native(home + "/proj/node_modules"));
  EXPECT_EQ((*planned)[1].Path, pel::testing::Native(home + "/proj/node_modules"));
}

TEST_F(PlanTest, RefusalsQuoteThePathAsRequested) {
  item(home + "/a/node_modules");
  scan::Item& docs = item(home + "/docs", "user-docs");
  docs.Safety = "user-data";
  docs.Cleanable = false;
  scan::Item& empty = item(home + "/b/node_modules");
  empty.Cleanable = false;                 // measured 0 bytes
  item(home + "/c/stuff", "was-movable");  // the catalogue changed its mind
  struct Case {
    std::string path, message;
  } cases[] = {
      {home + "/a/node_modules/left-pad",
       home + "/a/node_modules/left-pad: not in the last scan; run `pellarund scan` and use a path it lists"},
      {home + "/elsewhere", home + "/elsewhere: not in the last scan; run `pellarund scan` and use a path it lists"},
      {home + "//docs/", home + "//docs/: user-data, never cleaned"},
      {home + "/b/node_modules", home + "/b/node_modules: regenerable, never cleaned"},
      {home + "/c/stuff", home + "/c/stuff: regenerable, never cleaned"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal({c.path}), c.message);
}

TEST_F(PlanTest, OneRefusalFailsTheWholePlan) {
  item(home + "/a/node_modules");
  auto planned = plan({home + "/a/node_modules", home + "/missing"});
  ASSERT_FALSE(planned);
  EXPECT_TRUE(planned.error().message.starts_with(home + "/missing: not in the last scan"));
}

TEST_F(PlanTest, EnvironmentsAreInspectedAgain) {
  const std::string venv = home + "/proj/.venv";
  WriteFile(venv + "/pyvenv.cfg", "home = /usr/bin\n");
  WriteFile(home + "/proj/requirements.txt", "requests\n");
  scan::Item& it = item(venv, "python-venv");
  it.Safety = "redownloadable";
  it.Env = envs::Info{.Manager = "venv"};
  auto planned = plan({venv});
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->size(), 1u);

  fs::remove(home + "/proj/requirements.txt");
  const envs::Assessment now = envs::Inspect(venv, "venv");
  ASSERT_EQ(now.Safety, "unknown");
  EXPECT_EQ(refusal({venv}), venv + ": now unknown (" + now.IfDeleted + ")");
}

TEST_F(PlanTest, SynchronisedFoldersAreRefused) {
  const std::string tail = "; moving it would delete it on every synced device";
  env.Set("OneDriveCommercial", home + "/Work Files/");
  item(home + "/Work Files/proj/node_modules");
  item(home + "/OneDrive - Contoso/proj/node_modules");
  item(home + "/code/Dropbox");
  item(home + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules");
  item(home + "/Library/Mobile Documents/com~apple~CloudDocs/node_modules");
  item(home + "/code/iCloud Drive/a/node_modules");
  EXPECT_EQ(refusal({home + "/Work Files/proj/node_modules"}),
            home + "/Work Files/proj/node_modules: inside the synced folder " + home + "/Work Files/" + tail);
  EXPECT_EQ(refusal({home + "/OneDrive - Contoso/proj/node_modules"}),
            home + "/OneDrive - Contoso/proj/node_modules: inside the synced folder " +
                pel::testing::Native(home + "/OneDrive - Contoso") + tail);
  EXPECT_EQ(refusal({home + "/code/Dropbox"}),
            home + "/code/Dropbox: inside the synced folder " + pel::testing::Native(home + "/code/Dropbox") + tail);
  EXPECT_EQ(refusal({home + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules"}),
            home + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules: inside the synced folder " +
                pel::testing::Native(home + "/Library/CloudStorage") + tail);
  EXPECT_EQ(syncedFolder(home + "/Library/Mobile Documents/com~apple~CloudDocs/node_modules"),
            pel::testing::Native(home + "/Library/Mobile Documents"));
  EXPECT_EQ(syncedFolder(home + "/code/iCloud Drive/a/node_modules"),
            pel::testing::Native(home + "/code/iCloud Drive"));
  EXPECT_EQ(syncedFolder(home + "/code/dropboxes/x"), "");
  // The Linux sync clients' folders, numbered ones for further accounts.
  for (const char* root : {"Nextcloud", "Nextcloud2", "ownCloud", "pCloudDrive", "MEGA", "MEGAsync", "Seafile"})
    EXPECT_EQ(syncedFolder(home + "/" + root + "/proj/node_modules"), pel::testing::Native(home + "/" + root)) << root;
  for (const char* other : {"nextcloud-server", "megaproject", "seafile-client", "2024"})
    EXPECT_EQ(syncedFolder(home + "/" + other + "/proj/node_modules"), "") << other;
  EXPECT_EQ(syncedFolder("/"), "");
}

TEST_F(PlanTest, ChangedItemsAreRefusedAndNothingIsPlanned) {
  const std::string tail = ": changed since the last scan; run `pellarund scan` again";
  const std::string kept = home + "/a/node_modules";
  const std::string swapped = home + "/b/node_modules";
  const std::string replaced = home + "/c/node_modules";
  for (const std::string& p : {kept, swapped, replaced}) {
    scan::Item& it = item(p);
    const auto seen = platform::Lstat(p);
    ASSERT_TRUE(seen);
    it.VolumeID = seen->device;
    it.FileID = seen->inode;
  }
  ASSERT_TRUE(plan({kept, swapped, replaced}));

  // Another folder put in its place (it exists alongside, so its inode
  // differs), and a folder replaced by a file of the same name.
  MakeDirs(home + "/b/other");
  fs::remove_all(swapped);
  fs::rename(home + "/b/other", swapped);
  fs::remove_all(replaced);
  WriteFile(replaced, "not a folder");
  EXPECT_EQ(refusal({kept, swapped}), swapped + tail);
  EXPECT_EQ(refusal({kept, home + "/c//node_modules/"}), home + "/c//node_modules/" + tail);

  // A last scan written before identities were kept: the type still counts.
  scan::Item& legacy = item(home + "/d/node_modules");
  EXPECT_TRUE(plan({home + "/d/node_modules"}));
  fs::remove_all(legacy.Path);
  WriteFile(legacy.Path, "");
  EXPECT_EQ(refusal({home + "/d/node_modules"}), home + "/d/node_modules" + tail);
}

TEST(TargetsJson, WritesMembersInOrderAndEscapesMarkup) {
  EXPECT_EQ(TargetsJson({}), "[]");
  EXPECT_EQ(TargetsJson({{"/a/<b>&c", "npm-cache", 42}}),
            R"([{"Path":"/a/\u003cb\u003e\u0026c","DefinitionID":"npm-cache","Bytes":42}])");
  // Frees follows Bytes; a byte that is not UTF-8 is written as U+FFFD.
  EXPECT_EQ(TargetsJson({{"/a/\xff", "x", 1, 5}, {"/b", "y", 2}}),
            "[{\"Path\":\"/a/\xEF\xBF\xBD\",\"DefinitionID\":\"x\",\"Bytes\":1,\"Frees\":5},"
            "{\"Path\":\"/b\",\"DefinitionID\":\"y\",\"Bytes\":2}]");
}

}  // namespace
}  // namespace pel::clean

namespace pel::clean {
namespace {

TEST_F(PlanTest, KeepMarkersRefuseAndHoldChildrenBack) {
  // Put down after the scan: the plan reads the disk, not only the scan.
  item(home + "/work/keep/app/node_modules");
  item(home + "/work/web/node_modules");
  WriteFile(home + "/work/keep/.pellarund-keep", "");
  EXPECT_EQ(refusal({home + "/work/web/node_modules", home + "/work/keep/app/node_modules"}),
            home + "/work/keep/app/node_modules: kept by .pellarund-keep");
  WriteFile(home + "/work/web/node_modules/.pellarund-keep", "");
  EXPECT_EQ(refusal({home + "/work/web/node_modules"}), home + "/work/web/node_modules: kept by .pellarund-keep");

  // Seen by the scan: refused with the reason it recorded, even once the
  // marker is gone again.
  scan::Item& held = item(home + "/b/node_modules");
  held.Cleanable = false;
  held.HeldBack = scan::kKeptReason;
  EXPECT_EQ(refusal({home + "/b/node_modules"}), home + "/b/node_modules: kept by .pellarund-keep");

  // An old child of the temp folder that holds a kept folder stays.
  const std::string t = home + "/tmp";
  WriteFile(t + "/old/f", "x");
  WriteFile(t + "/kept/inner/.pellarund-keep", "");
  for (const char* p : {"/old/f", "/old", "/kept/inner/.pellarund-keep", "/kept/inner", "/kept"})
    SetAge(t + p, 8 * kDay);
  item(t, "temp", 999);
  auto planned = plan({t});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 1u);
  EXPECT_EQ((*planned)[0].Path, pel::testing::Native(t + "/old"));
}

}  // namespace
}  // namespace pel::clean
