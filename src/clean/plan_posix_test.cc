// The plan's cases whose fixtures only POSIX can build: mount points,
// symbolic links, and names that are not UTF-8 (Windows names are UTF-16, so
// no such name exists there).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "clean/plan.h"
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
using pel::testing::WriteFile;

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

}  // namespace
}  // namespace pel::clean
