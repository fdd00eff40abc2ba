#include "clean/plan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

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

constexpr long long kDay = 24 * 3600;

// Sets and restores the variables the planner reads.
class ScopedEnv {
 public:
  void Set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(home);
    env.Set("HOME", home);
    env.Set("XDG_DATA_HOME", tmp / "xdg");
    for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) env.Unset(name);
    catalog = {entry("npm-cache", "redownloadable"), entry("node-modules", "regenerable"),
               entry("temp", "regenerable", 7), entry("was-movable", "user-data")};
  }

  static catalog::Entry entry(const std::string& id, const std::string& safety, int64_t days = 0) {
    catalog::Entry e;
    e.ID = id;
    e.Safety = safety;
    e.CleanOlderThanDays = days;
    return e;
  }

  // A cleanable item of the last scan; its folder is created.
  scan::Item& item(const std::string& path, const std::string& id = "node-modules", int64_t bytes = 100) {
    if (!fs::exists(fs::symlink_status(path))) MakeDirs(path);
    scan::Item it;
    it.ID = id;
    it.Path = path;
    it.Bytes = bytes;
    it.Safety = "regenerable";
    it.Cleanable = true;
    last.Items.push_back(it);
    return last.Items.back();
  }

  // As a session plans: the last scan holds only the items the request's
  // filter keeps, so every case here also proves the filter drops none the
  // plan needs.
  Result<std::vector<Target>> plan(const std::vector<std::string>& requested) {
    scan::Result kept = last;
    std::erase_if(kept.Items, [keep = ItemsAskedFor(requested)](const scan::Item& it) { return !keep(it); });
    return Plan(catalog, requested, Now(), kept);
  }

  std::string refusal(const std::vector<std::string>& requested) {
    auto planned = plan(requested);
    return planned ? "<no error>" : planned.error().message;
  }

  TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "xdg/pellarund";
  ScopedEnv env;
  std::vector<catalog::Entry> catalog;
  scan::Result last;
};

TEST_F(PlanTest, WholeItemsBecomeTargetsInRequestOrder) {
  item(home + "/a/node_modules", "node-modules", 100);
  item(home + "/.npm/_cacache", "npm-cache", 7);
  auto planned = plan({home + "/.npm//_cacache/", home + "/a/./node_modules", home + "/.npm/_cacache"});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 3u);
  EXPECT_EQ((*planned)[0].Path, home + "/.npm/_cacache");
  EXPECT_EQ((*planned)[0].DefinitionID, "npm-cache");
  EXPECT_EQ((*planned)[0].Bytes, 7);
  EXPECT_EQ((*planned)[1].Path, home + "/a/node_modules");
  EXPECT_EQ((*planned)[1].Bytes, 100);
  EXPECT_EQ((*planned)[2].Path, home + "/.npm/_cacache");  // twice asked, twice planned
}

TEST_F(PlanTest, RelativePathsResolveAgainstTheWorkingFolder) {
  item(home + "/proj/node_modules");
  const std::string before = fs::current_path();
  ASSERT_EQ(chdir((home + "/proj").c_str()), 0);
  auto planned = plan({"node_modules", "../proj/./node_modules/"});
  ASSERT_EQ(chdir(before.c_str()), 0);
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 2u);
  EXPECT_EQ((*planned)[0].Path, home + "/proj/node_modules");
  EXPECT_EQ((*planned)[1].Path, home + "/proj/node_modules");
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

TEST_F(PlanTest, ProtectedFoldersAreRefused) {
  const std::string message = ": refusing to move a home folder, drive root, or anything holding Pellarund's data";
  MakeDirs(data + "/quarantine");
  WriteFile(data + "/quarantine-roots.txt", tmp / "vol/.pellarund-quarantine\r\n");
  std::vector<std::string> refused{
      home,          home + "/",  tmp.path(),           "/",         data,
      data + "/sub", tmp / "xdg", data + "/quarantine", tmp / "vol", tmp / "vol/.pellarund-quarantine/x-1"};
  const std::string mnt = home + "/mnt";
  MakeDirs(mnt);
  pel::testing::TmpfsMount mount(mnt);
  if (mount.mounted()) refused.push_back(mnt);
  for (const std::string& p : refused) item(p);
  for (const std::string& p : refused) EXPECT_EQ(refusal({p}), p + message);

  // Below the home folder, nothing is protected by this rule.
  item(home + "/proj/node_modules");
  EXPECT_TRUE(plan({home + "/proj/node_modules"}));

  env.Unset("HOME");
  env.Unset("XDG_DATA_HOME");
  EXPECT_EQ(refusal({home + "/proj/node_modules"}), home + "/proj/node_modules" + message);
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
  EXPECT_EQ(
      refusal({home + "/OneDrive - Contoso/proj/node_modules"}),
      home + "/OneDrive - Contoso/proj/node_modules: inside the synced folder " + home + "/OneDrive - Contoso" + tail);
  EXPECT_EQ(refusal({home + "/code/Dropbox"}),
            home + "/code/Dropbox: inside the synced folder " + home + "/code/Dropbox" + tail);
  EXPECT_EQ(refusal({home + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules"}),
            home + "/Library/CloudStorage/GoogleDrive-ann/x/node_modules: inside the synced folder " + home +
                "/Library/CloudStorage" + tail);
  EXPECT_EQ(syncedFolder(home + "/Library/Mobile Documents/com~apple~CloudDocs/node_modules"),
            home + "/Library/Mobile Documents");
  EXPECT_EQ(syncedFolder(home + "/code/iCloud Drive/a/node_modules"), home + "/code/iCloud Drive");
  EXPECT_EQ(syncedFolder(home + "/code/dropboxes/x"), "");
  // The Linux sync clients' folders, numbered ones for further accounts.
  for (const char* root : {"Nextcloud", "Nextcloud2", "ownCloud", "pCloudDrive", "MEGA", "MEGAsync", "Seafile"})
    EXPECT_EQ(syncedFolder(home + "/" + root + "/proj/node_modules"), home + "/" + root) << root;
  for (const char* other : {"nextcloud-server", "megaproject", "seafile-client", "2024"})
    EXPECT_EQ(syncedFolder(home + "/" + other + "/proj/node_modules"), "") << other;
  EXPECT_EQ(syncedFolder("/"), "");
}

TEST_F(PlanTest, LinksAndVanishedFoldersAreRefused) {
  MakeDirs(home + "/real");
  ASSERT_EQ(symlink((home + "/real").c_str(), (home + "/cache").c_str()), 0);
  item(home + "/cache");
  EXPECT_EQ(refusal({home + "/cache"}), home + "/cache: link or junction, not followed");
  EXPECT_TRUE(fs::exists(home + "/real"));

  item(home + "/gone/node_modules");
  fs::remove_all(home + "/gone");
  auto planned = plan({home + "/gone/node_modules"});
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().kind, ErrorKind::NotExist);
  EXPECT_NE(planned.error().message.find(home + "/gone/node_modules"), std::string::npos);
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

// A folder whose name is not UTF-8 is stored with replacement characters,
// the same text as a folder whose name really holds them.
TEST_F(PlanTest, NamesThatAreNotUtf8NeverReachAnotherFolder) {
  const std::string raw = home + "/p\xff\xfe";
  const std::string lookalike = home + "/p\uFFFD\uFFFD";
  for (const std::string& project : {raw, lookalike}) {
    WriteFile(project + "/package-lock.json", "{}");
    WriteFile(project + "/node_modules/x/index.js", "1");
  }
  catalog::Entry node = entry("node-modules", "regenerable");
  node.Pattern = catalog::Pattern{"node_modules", {"package-lock.json"}};
  const scan::Result scanned = scan::Run({.Defs = {node}, .Roots = std::vector<std::string>{home}});
  auto stored = scan::FromJson(scan::ToJson(scanned, false));
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_EQ(stored->Items.size(), 2u);
  int held_back = 0;
  for (const scan::Item& it : stored->Items) {
    EXPECT_EQ(it.Path, lookalike + "/node_modules");
    if (it.HeldBack.empty()) continue;
    ++held_back;
    EXPECT_FALSE(it.Cleanable);
    EXPECT_EQ(it.HeldBack, scan::kInexactPathReason);
  }
  EXPECT_EQ(held_back, 1);

  // The request means the folder whose bytes equal the stored text.
  catalog = {node};
  last = *stored;
  auto planned = plan({lookalike + "/node_modules"});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 1u);
  EXPECT_EQ((*planned)[0].Path, lookalike + "/node_modules");
  EXPECT_EQ(refusal({raw + "/node_modules"}),
            raw + "/node_modules: not in the last scan; run `pellarund scan` and use a path it lists");

  // With only the stand-in listed, its text is refused with the reason.
  std::erase_if(last.Items, [](const scan::Item& it) { return it.HeldBack.empty(); });
  EXPECT_EQ(refusal({lookalike + "/node_modules"}), lookalike + "/node_modules: " + scan::kInexactPathReason);

  // A last scan from before: cleanable, no reason, no identity. The text
  // cannot be proven to name the scanned folder.
  last.Items[0].HeldBack.clear();
  last.Items[0].Cleanable = true;
  last.Items[0].VolumeID = last.Items[0].FileID = 0;
  EXPECT_EQ(refusal({lookalike + "/node_modules"}),
            lookalike + "/node_modules: changed since the last scan; run `pellarund scan` again");
  EXPECT_TRUE(fs::exists(lookalike + "/node_modules/x/index.js"));
  EXPECT_TRUE(fs::exists(raw + "/node_modules/x/index.js"));
}

TEST_F(PlanTest, OnlyOldChildrenOfTheTempFolder) {
  const std::string t = home + "/tmp";
  WriteFile(t + "/b-old/deep/f", std::string(10000, 'x'));
  WriteFile(t + "/a-old.log", "log");
  WriteFile(t + "/c-recent", "r");
  WriteFile(t + "/d-touched/old", "o");
  WriteFile(t + "/d-touched/new", "n");
  MakeDirs(home + "/elsewhere");
  ASSERT_EQ(symlink((home + "/elsewhere").c_str(), (t + "/e-link").c_str()), 0);
  for (const char* p : {"/b-old/deep/f", "/b-old/deep", "/b-old", "/a-old.log", "/d-touched/old", "/d-touched"})
    SetAge(t + p, 8 * kDay);
  SetAge(t + "/c-recent", 6 * kDay);
  SetAge(t + "/e-link", 30 * kDay);
  item(t, "temp", 999);

  auto planned = plan({t});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 2u);
  EXPECT_EQ((*planned)[0].Path, t + "/a-old.log");
  EXPECT_EQ((*planned)[1].Path, t + "/b-old");
  EXPECT_EQ((*planned)[1].DefinitionID, "temp");
  EXPECT_EQ((*planned)[1].Bytes, scan::Size(t + "/b-old").bytes);
  EXPECT_GT((*planned)[1].Bytes, 0);

  fs::remove(t + "/a-old.log");
  fs::remove_all(t + "/b-old");
  planned = plan({t});
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_TRUE(planned->empty());

  EXPECT_FALSE(oldChildren(home + "/missing", "temp", Now()));
}

TEST_F(PlanTest, OldChildrenPassOverMountPoints) {
  const std::string t = home + "/tmp";
  MakeDirs(t + "/mnt");
  pel::testing::TmpfsMount mount(t + "/mnt");
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  SetAge(t + "/mnt", 30 * kDay);
  auto old = oldChildren(t, "temp", Now());
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->empty());
}

TEST(TargetsJson, WritesMembersInOrderAndEscapesMarkup) {
  EXPECT_EQ(TargetsJson({}), "[]");
  EXPECT_EQ(TargetsJson({{"/a/<b>&c", "npm-cache", 42}}),
            R"([{"Path":"/a/\u003cb\u003e\u0026c","DefinitionID":"npm-cache","Bytes":42}])");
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
  EXPECT_EQ((*planned)[0].Path, t + "/old");
}

}  // namespace
}  // namespace pel::clean
