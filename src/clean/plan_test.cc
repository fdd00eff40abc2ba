/*
 * Tests how the clean plan turns requested paths into targets, against the fixture's last scan,
 * catalogue and environment. Each test registers scan items with Item, which returns a reference
 * that can be edited to mimic what the scan recorded, then calls Plan for the targets or Refusal
 * for the message of a failed plan. The plan reads the disk again as well as the stored scan, so
 * several tests change files after registering items and expect the plan to notice. The last test
 * suite checks TargetsJson, the JSON form of a target list.
 */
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
  Item(home_ + "/a/node_modules", "node-modules", 100);
  Item(home_ + "/.npm/_cacache", "npm-cache", 7);
  // Doubled slashes, a trailing slash and a "." all resolve to the stored item's path, and a path
  // asked twice stays twice, in the order asked.
  auto planned = Plan({home_ + "/.npm//_cacache/", home_ + "/a/./node_modules", home_ + "/.npm/_cacache"});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 3u);
  EXPECT_EQ((*planned)[0].path, pel::testing::Native(home_ + "/.npm/_cacache"));
  EXPECT_EQ((*planned)[0].definition_id, "npm-cache");
  // Whole items keep the byte count the scan recorded (7 and 100 here), not a fresh measurement.
  EXPECT_EQ((*planned)[0].bytes, 7);
  EXPECT_EQ((*planned)[1].path, pel::testing::Native(home_ + "/a/node_modules"));
  EXPECT_EQ((*planned)[1].bytes, 100);
  EXPECT_EQ((*planned)[2].path, pel::testing::Native(home_ + "/.npm/_cacache"));  // twice asked, twice planned
}

TEST_F(PlanTest, RelativePathsResolveAgainstTheWorkingFolder) {
  Item(home_ + "/proj/node_modules");
  const fs::path before = fs::current_path();
  fs::current_path(home_ + "/proj");
  auto planned = Plan({"node_modules", "../proj/./node_modules/"});
  // The working folder is restored before any ASSERT, because a failing ASSERT returns at once and
  // would leave later tests in the wrong folder.
  fs::current_path(before);
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 2u);
  EXPECT_EQ((*planned)[0].path, pel::testing::Native(home_ + "/proj/node_modules"));
  EXPECT_EQ((*planned)[1].path, pel::testing::Native(home_ + "/proj/node_modules"));
}

TEST_F(PlanTest, RefusalsQuoteThePathAsRequested) {
  Item(home_ + "/a/node_modules");
  // The returned reference lets the test change what the scan recorded for this item before
  // planning.
  scan::Item& docs = Item(home_ + "/docs", "user-docs");
  docs.safety = "user-data";
  docs.cleanable = false;
  scan::Item& empty = Item(home_ + "/b/node_modules");
  empty.cleanable = false;                  // measured 0 bytes
  // An id the catalogue does not hold is still refused through the item's own safety text.
  Item(home_ + "/c/stuff", "was-movable");  // the catalogue changed its mind
  struct Case {
    std::string path, message;
  } cases[] = {
      {home_ + "/a/node_modules/left-pad",
       home_ + "/a/node_modules/left-pad: not in the last scan; run `pellarund scan` and use a path it lists"},
      {home_ + "/elsewhere", home_ + "/elsewhere: not in the last scan; run `pellarund scan` and use a path it lists"},
      {home_ + "//docs/", home_ + "//docs/: user-data, never cleaned"},
      {home_ + "/b/node_modules", home_ + "/b/node_modules: regenerable, never cleaned"},
      {home_ + "/c/stuff", home_ + "/c/stuff: regenerable, never cleaned"},
  };
  // A folder inside an item, or one the scan never listed, is not a target, even though an item
  // lies above it.
  for (const Case& c : cases) EXPECT_EQ(Refusal({c.path}), c.message);
}

TEST_F(PlanTest, OneRefusalFailsTheWholePlan) {
  Item(home_ + "/a/node_modules");
  auto planned = Plan({home_ + "/a/node_modules", home_ + "/missing"});
  ASSERT_FALSE(planned);
  // A plan with a refused path returns no targets at all, and the error names the first refused
  // path.
  EXPECT_TRUE(planned.error().message.starts_with(home_ + "/missing: not in the last scan"));
}

TEST_F(PlanTest, EnvironmentsAreInspectedAgain) {
  const std::string venv = home_ + "/proj/.venv";
  WriteFile(venv + "/pyvenv.cfg", "home = /usr/bin\n");
  WriteFile(home_ + "/proj/requirements.txt", "requests\n");
  scan::Item& it = Item(venv, "python-venv");
  it.safety = "redownloadable";
  it.env = envs::Info{.manager = "venv"};
  // With a requirements file beside it the environment is planned; the plan inspects it again
  // rather than trusting the stored assessment.
  auto planned = Plan({venv});
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->size(), 1u);

  fs::remove(home_ + "/proj/requirements.txt");
  const envs::Assessment now = envs::Inspect(venv, "venv");
  ASSERT_EQ(now.safety, "unknown");
  // Removing the requirements file makes a fresh inspection report "unknown", and the refusal
  // carries that safety and its if_deleted text.
  EXPECT_EQ(Refusal({venv}), venv + ": now unknown (" + now.if_deleted + ")");
}

TEST_F(PlanTest, SynchronisedFoldersAreRefused) {
  const std::string tail = "; moving it would delete it on every synced device";
  // A folder named in this environment variable counts as synced whatever its name; its value is
  // quoted back exactly, trailing slash included.
  env_.Set("OneDriveCommercial", home_ + "/Work Files/");
  Item(home_ + "/Work Files/proj/node_modules");
  Item(home_ + "/OneDrive - Contoso/proj/node_modules");
  Item(home_ + "/code/Dropbox");
  Item(home_ + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules");
  Item(home_ + "/Library/Mobile Documents/com~apple~CloudDocs/node_modules");
  Item(home_ + "/code/iCloud Drive/a/node_modules");
  EXPECT_EQ(Refusal({home_ + "/Work Files/proj/node_modules"}),
            home_ + "/Work Files/proj/node_modules: inside the synced folder " + home_ + "/Work Files/" + tail);
  EXPECT_EQ(Refusal({home_ + "/OneDrive - Contoso/proj/node_modules"}),
            home_ + "/OneDrive - Contoso/proj/node_modules: inside the synced folder " +
                pel::testing::Native(home_ + "/OneDrive - Contoso") + tail);
  EXPECT_EQ(Refusal({home_ + "/code/Dropbox"}),
            home_ + "/code/Dropbox: inside the synced folder " + pel::testing::Native(home_ + "/code/Dropbox") + tail);
  // A folder under Library/CloudStorage is matched by that candidate root, so the refusal names
  // the root rather than the account's own folder.
  EXPECT_EQ(Refusal({home_ + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules"}),
            home_ + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules: inside the synced folder " +
                pel::testing::Native(home_ + "/Library/CloudStorage") + tail);
  EXPECT_EQ(SyncedFolder(home_ + "/Library/Mobile Documents/com~apple~CloudDocs/node_modules"),
            pel::testing::Native(home_ + "/Library/Mobile Documents"));
  EXPECT_EQ(SyncedFolder(home_ + "/code/iCloud Drive/a/node_modules"),
            pel::testing::Native(home_ + "/code/iCloud Drive"));
  // Only trailing digits are stripped from a name, so "dropboxes" keeps its letters and matches no
  // sync root.
  EXPECT_EQ(SyncedFolder(home_ + "/code/dropboxes/x"), "");
  // The Linux sync clients' folders, numbered ones for further accounts.
  for (const char* root : {"Nextcloud", "Nextcloud2", "ownCloud", "pCloudDrive", "MEGA", "MEGAsync", "Seafile"})
    EXPECT_EQ(SyncedFolder(home_ + "/" + root + "/proj/node_modules"), pel::testing::Native(home_ + "/" + root))
        << root;
  // Names that only begin like a client's folder do not count; "2024" strips to an empty stem,
  // which is in no list.
  for (const char* other : {"nextcloud-server", "megaproject", "seafile-client", "2024"})
    EXPECT_EQ(SyncedFolder(home_ + "/" + other + "/proj/node_modules"), "") << other;
  // The root has no parent to walk up from, so the name search never runs.
  EXPECT_EQ(SyncedFolder("/"), "");
}

TEST_F(PlanTest, ChangedItemsAreRefusedAndNothingIsPlanned) {
  const std::string tail = ": changed since the last scan; run `pellarund scan` again";
  const std::string kept = home_ + "/a/node_modules";
  const std::string swapped = home_ + "/b/node_modules";
  const std::string replaced = home_ + "/c/node_modules";
  // Each item records the device and inode that Lstat reports, as a scan that keeps identities
  // would.
  for (const std::string& p : {kept, swapped, replaced}) {
    scan::Item& it = Item(p);
    const auto seen = platform::Lstat(p);
    ASSERT_TRUE(seen);
    it.volume_id = seen->device;
    it.file_id = seen->inode;
  }
  // Nothing has changed yet, so all three are planned.
  ASSERT_TRUE(Plan({kept, swapped, replaced}));

  // Another folder put in its place (it exists alongside, so its inode
  // differs), and a folder replaced by a file of the same name.
  MakeDirs(home_ + "/b/other");
  fs::remove_all(swapped);
  fs::rename(home_ + "/b/other", swapped);
  fs::remove_all(replaced);
  WriteFile(replaced, "not a folder");
  // The unchanged path passes and only the swapped one is named in the refusal.
  EXPECT_EQ(Refusal({kept, swapped}), swapped + tail);
  EXPECT_EQ(Refusal({kept, home_ + "/c//node_modules/"}), home_ + "/c//node_modules/" + tail);

  // A last scan written before identities were kept: the type still counts.
  scan::Item& legacy = Item(home_ + "/d/node_modules");
  EXPECT_TRUE(Plan({home_ + "/d/node_modules"}));
  fs::remove_all(legacy.path);
  WriteFile(legacy.path, "");
  EXPECT_EQ(Refusal({home_ + "/d/node_modules"}), home_ + "/d/node_modules" + tail);
}

TEST(TargetsJson, WritesMembersInOrderAndEscapesMarkup) {
  // An empty target list is written as an empty array.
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
  Item(home_ + "/work/keep/app/node_modules");
  Item(home_ + "/work/web/node_modules");
  // The marker is written after the item was registered, on an ancestor of the item.
  WriteFile(home_ + "/work/keep/.pellarund-keep", "");
  EXPECT_EQ(Refusal({home_ + "/work/web/node_modules", home_ + "/work/keep/app/node_modules"}),
            home_ + "/work/keep/app/node_modules: kept by .pellarund-keep");
  // A marker inside the item itself refuses it too.
  WriteFile(home_ + "/work/web/node_modules/.pellarund-keep", "");
  EXPECT_EQ(Refusal({home_ + "/work/web/node_modules"}), home_ + "/work/web/node_modules: kept by .pellarund-keep");

  // Seen by the scan: refused with the reason it recorded, even once the
  // marker is gone again.
  scan::Item& held = Item(home_ + "/b/node_modules");
  held.cleanable = false;
  held.held_back = scan::kKeptReason;
  EXPECT_EQ(Refusal({home_ + "/b/node_modules"}), home_ + "/b/node_modules: kept by .pellarund-keep");

  // An old child of the temp folder that holds a kept folder stays.
  const std::string t = home_ + "/tmp";
  WriteFile(t + "/old/f", "x");
  // The marker lies two levels down, and scan::Size reports it for the whole "kept" child.
  WriteFile(t + "/kept/inner/.pellarund-keep", "");
  for (const char* p : {"/old/f", "/old", "/kept/inner/.pellarund-keep", "/kept/inner", "/kept"})
    SetAge(t + p, 8 * kDay);
  Item(t, "temp", 999);
  auto planned = Plan({t});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 1u);
  // Only the child with no marker is planned, even though both are old enough.
  EXPECT_EQ((*planned)[0].path, pel::testing::Native(t + "/old"));
}

}  // namespace
}  // namespace pel::clean
