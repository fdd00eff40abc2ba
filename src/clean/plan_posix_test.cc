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

// Every listed path is first registered as a scan item, so each refusal comes from the protection
// rule rather than from absence in the last scan.
TEST_F(PlanTest, ProtectedFoldersAreRefused) {
  const std::string message = ": refusing to move a home folder, drive root, or anything holding Pellarund's data";
  MakeDirs(data_ + "/quarantine");
  // The roots file names a quarantine folder outside the data folder, with a CRLF line end, so
  // that folder's ancestor "vol" and a folder inside it are refused through it.
  WriteFile(data_ + "/quarantine-roots.txt", tmp_ / "vol/.pellarund-quarantine\r\n");
  std::vector<std::string> refused{
      home_,          home_ + "/",  tmp_.Path(),           "/",          data_,
      data_ + "/sub", tmp_ / "xdg", data_ + "/quarantine", tmp_ / "vol", tmp_ / "vol/.pellarund-quarantine/x-1"};
  const std::string mnt = home_ + "/mnt";
  MakeDirs(mnt);
  // Mounting may be refused, so the mount point is only checked when the mount succeeded.
  pel::testing::TmpfsMount mount(mnt);
  if (mount.Mounted()) refused.push_back(mnt);
  for (const std::string& p : refused) Item(p);
  // The refusal quotes each path as requested, trailing slash included.
  for (const std::string& p : refused) EXPECT_EQ(Refusal({p}), p + message);

  // Below the home folder, nothing is protected by this rule.
  Item(home_ + "/proj/node_modules");
  // While the home folder is known, a folder below it is planned normally.
  EXPECT_TRUE(Plan({home_ + "/proj/node_modules"}));

  env_.Unset("HOME");
  env_.Unset("XDG_DATA_HOME");
  // The test expects that, with these variables unset, the home or data folder is unknown, and
  // IsProtected then refuses any path, even one planned a moment earlier.
  EXPECT_EQ(Refusal({home_ + "/proj/node_modules"}), home_ + "/proj/node_modules" + message);
}

TEST_F(PlanTest, LinksAndVanishedFoldersAreRefused) {
  MakeDirs(home_ + "/real");
  // The item is a symbolic link to a real folder.
  ASSERT_EQ(symlink((home_ + "/real").c_str(), (home_ + "/cache").c_str()), 0);
  Item(home_ + "/cache");
  // Links are refused outright rather than followed to their target.
  EXPECT_EQ(Refusal({home_ + "/cache"}), home_ + "/cache: link or junction, not followed");
  // The link's target is left in place.
  EXPECT_TRUE(fs::exists(home_ + "/real"));

  Item(home_ + "/gone/node_modules");
  // The folder is removed after the scan saw it.
  fs::remove_all(home_ + "/gone");
  auto planned = Plan({home_ + "/gone/node_modules"});
  ASSERT_FALSE(planned);
  // A vanished folder is reported as a NotExist error, not as a refusal, and the message still
  // names the path.
  EXPECT_EQ(planned.error().kind, ErrorKind::NotExist);
  EXPECT_NE(planned.error().message.find(home_ + "/gone/node_modules"), std::string::npos);
}

// A folder whose name is not UTF-8 is stored with replacement characters,
// the same text as a folder whose name really holds them.
TEST_F(PlanTest, NamesThatAreNotUtf8NeverReachAnotherFolder) {
  // These bytes are not valid UTF-8.
  const std::string raw = home_ + "/p\xff\xfe";
  // Two U+FFFD characters, the text the raw name becomes once stored.
  const std::string lookalike = home_ + "/p\uFFFD\uFFFD";
  for (const std::string& project : {raw, lookalike}) {
    WriteFile(project + "/package-lock.json", "{}");
    WriteFile(project + "/node_modules/x/index.js", "1");
  }
  catalog::Entry node = Entry("node-modules", "regenerable");
  node.pattern = catalog::Pattern{"node_modules", {"package-lock.json"}};
  const scan::Report scanned = scan::Run({.defs = {node}, .roots = std::vector<std::string>{home_}});
  // A round trip through JSON turns both paths into the same stored text.
  auto stored = scan::FromJson(scan::ToJson(scanned, false));
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_EQ(stored->items.size(), 2u);
  int held_back = 0;
  for (const scan::Item& it : stored->items) {
    EXPECT_EQ(it.path, lookalike + "/node_modules");
    if (it.held_back.empty()) continue;
    ++held_back;
    EXPECT_FALSE(it.cleanable);
    // Exactly one of the two same-text items is held back as inexact and marked not cleanable.
    EXPECT_EQ(it.held_back, scan::kInexactPathReason);
  }
  EXPECT_EQ(held_back, 1);

  // The request means the folder whose bytes equal the stored text.
  catalog_ = {node};
  last_ = *stored;
  // The lookalike text names the folder whose bytes really equal it, so that one is planned.
  auto planned = Plan({lookalike + "/node_modules"});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 1u);
  EXPECT_EQ((*planned)[0].path, lookalike + "/node_modules");
  // The raw bytes differ from every stored text, so that request is not in the last scan.
  EXPECT_EQ(Refusal({raw + "/node_modules"}),
            raw + "/node_modules: not in the last scan; run `pellarund scan` and use a path it lists");

  // With only the stand-in listed, its text is refused with the reason.
  std::erase_if(last_.items, [](const scan::Item& it) { return it.held_back.empty(); });
  EXPECT_EQ(Refusal({lookalike + "/node_modules"}), lookalike + "/node_modules: " + scan::kInexactPathReason);

  // A last scan from before: cleanable, no reason, no identity. The text
  // cannot be proven to name the scanned folder.
  last_.items[0].held_back.Clear();
  last_.items[0].cleanable = true;
  // Clearing the reason and zeroing the identity mimics a scan written in an older format.
  last_.items[0].volume_id = last_.items[0].file_id = 0;
  EXPECT_EQ(Refusal({lookalike + "/node_modules"}),
            lookalike + "/node_modules: changed since the last scan; run `pellarund scan` again");
  EXPECT_TRUE(fs::exists(lookalike + "/node_modules/x/index.js"));
  // No refusal moved anything: both folders are still there.
  EXPECT_TRUE(fs::exists(raw + "/node_modules/x/index.js"));
}

TEST_F(PlanTest, OnlyOldChildrenOfTheTempFolder) {
  const std::string t = home_ + "/tmp";
  // 10000 bytes make b-old's measured size above zero.
  WriteFile(t + "/b-old/deep/f", std::string(10000, 'x'));
  WriteFile(t + "/a-old.log", "log");
  WriteFile(t + "/c-recent", "r");
  WriteFile(t + "/d-touched/old", "o");
  // "new" keeps its current time, so d-touched's newest change is recent and it stays.
  WriteFile(t + "/d-touched/new", "n");
  MakeDirs(home_ + "/elsewhere");
  // The link is aged 30 days but still passed over, because links are never moved.
  ASSERT_EQ(symlink((home_ + "/elsewhere").c_str(), (t + "/e-link").c_str()), 0);
  for (const char* p : {"/b-old/deep/f", "/b-old/deep", "/b-old", "/a-old.log", "/d-touched/old", "/d-touched"})
    SetAge(t + p, 8 * kDay);
  // Eight days is past the temp rule's age and six days is not, so the cutoff lies between them.
  SetAge(t + "/c-recent", 6 * kDay);
  SetAge(t + "/e-link", 30 * kDay);
  // The recorded 999 bytes are not used; children get fresh sizes.
  Item(t, "temp", 999);

  auto planned = Plan({t});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->size(), 2u);
  EXPECT_EQ((*planned)[0].path, t + "/a-old.log");
  // Children come in name order, and files count as children like folders do.
  EXPECT_EQ((*planned)[1].path, t + "/b-old");
  EXPECT_EQ((*planned)[1].definition_id, "temp");
  EXPECT_EQ((*planned)[1].bytes, scan::Size(t + "/b-old").bytes);
  EXPECT_GT((*planned)[1].bytes, 0);

  fs::remove(t + "/a-old.log");
  fs::remove_all(t + "/b-old");
  planned = Plan({t});
  ASSERT_TRUE(planned) << planned.error().message;
  // With nothing old left the plan succeeds with no targets rather than failing.
  EXPECT_TRUE(planned->empty());

  // Listing a missing folder fails, so the result is an error.
  EXPECT_FALSE(OldChildren(home_ + "/missing", "temp", Now()));
}

TEST_F(PlanTest, OldChildrenPassOverMountPoints) {
  const std::string t = home_ + "/tmp";
  MakeDirs(t + "/mnt");
  pel::testing::TmpfsMount mount(t + "/mnt");
  // Mounting needs privileges the test run may lack.
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  SetAge(t + "/mnt", 30 * kDay);
  auto old = OldChildren(t, "temp", Now());
  ASSERT_TRUE(old);
  // The mount point is reported as a link, so even an old one is passed over.
  EXPECT_TRUE(old->empty());
}

}  // namespace
}  // namespace pel::clean
