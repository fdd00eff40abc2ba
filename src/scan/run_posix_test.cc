// The scan run's cases whose fixtures only POSIX can build: symbolic links,
// a tmpfs, folders without permissions read by another user, names that
// are not UTF-8 or hold a line end (no Windows name can), a bounded stack in
// a forked child, and identities read with lstat.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "envs/envs.h"
#include "scan/run.h"
#include "scan/run_fixture_test.h"
#include "tests/testutil.h"

namespace pel::scan {
namespace {

using pel::testing::MakeDirs;
using pel::testing::TempDir;
using pel::testing::WriteFile;

TEST(RunTest, ItemsAreFoldersAndKeepTheirIdentity) {
  TempDir tmp;
  WriteBytes(tmp / "cache/a.bin", 5000);
  WriteBytes(tmp / "file-at-location", 5000);
  Options opt;
  opt.defs = {FixedEntry("cache", {tmp / "cache"}), FixedEntry("file", {tmp / "file-at-location"})};
  const Report r = scan::Run(opt);
  ASSERT_EQ(r.items.size(), 1u);
  struct stat st {};
  ASSERT_EQ(lstat((tmp / "cache").c_str(), &st), 0);
  EXPECT_EQ(r.items[0].volume_id, st.st_dev);
  EXPECT_EQ(r.items[0].file_id, st.st_ino);
  EXPECT_TRUE(r.items[0].held_back.empty());
}

TEST(RunTest, LinkedLocationsAndRootsWarn) {
  TempDir tmp;
  WriteBytes(tmp / "real/x", 5000);
  ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
  Options opt;
  opt.defs = {FixedEntry("linked", {tmp / "link"})};
  opt.roots = std::vector<std::string>{tmp / "link", tmp / "absent"};
  const Report r = scan::Run(opt);
  EXPECT_TRUE(r.items.empty());
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_EQ(r.warnings[0], tmp / "link" + ": link or junction, not followed");
  EXPECT_EQ(r.warnings[1], tmp / "link" + ": link or junction, not followed");
  EXPECT_EQ(r.warnings[2], "lstat " + tmp / "absent" + ": no such file or directory");
}

TEST(WalkTest, SkipNamesSkipListAndLinks) {
  TempDir tmp;
  for (const char* dir : {"AppData", "x/$Recycle.Bin", "y/Windows.old", "z/System Volume Information",
                          "w/.pellarund-quarantine", "skipped"})
    WriteBytes(tmp / std::string(dir) + "/__pycache__/x.pyc", 10);
  WriteBytes(tmp / ".git/hooks/__pycache__/x.pyc", 10);
  WriteBytes(tmp / "elsewhere/__pycache__/x.pyc", 10);
  ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "via-link").c_str()), 0);
  const Report r = ScanRoot(tmp, PatternDefs(), {"", tmp / "skipped/"});
  EXPECT_EQ(ItemPaths(r), (std::vector<std::string>{tmp / ".git/hooks/__pycache__", tmp / "elsewhere/__pycache__"}));
  EXPECT_TRUE(r.warnings.empty());
}

// Poetry names the environment after the project's real path; the walk
// meets the project through a linked root and must still find it.
TEST(WalkTest, PoetryOwnerThroughALinkedRoot) {
  TempDir tmp;
  WriteFile(tmp / "real/code/Demo/pyproject.toml", "[tool.poetry]\n");
  ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "linked").c_str()), 0);
  char* resolved = realpath((tmp / "real/code/Demo").c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string env = tmp / ("venvs/demo-" + envs::PoetryHash(resolved) + "-py3.11");
  free(resolved);
  MakeDirs(env);
  const Report r = scan::Run(
      {.defs = PatternDefs(), .envs = {{env, "poetry"}}, .roots = std::vector<std::string>{tmp / "linked/code"}});
  ASSERT_NE(FindItem(r, env), nullptr);
  EXPECT_EQ(FindItem(r, env)->env->project, tmp / "linked/code/Demo");
}

TEST(WalkTest, UnreadableFoldersBecomeOneWarning) {
  TempDir tmp;
  WriteBytes(tmp / "open/__pycache__/x.pyc", 10);
  WriteBytes(tmp / "locked1/x", 10);
  WriteBytes(tmp / "locked2/y", 10);
  chmod((tmp / "locked1").c_str(), 0);
  chmod((tmp / "locked2").c_str(), 0);
  const int status = pel::testing::RunUnprivileged([&] {
    const Report r = ScanRoot(tmp);
    if (r.items.size() != 1) return 10;
    if (r.warnings != std::vector<std::string>{"2 folders could not be read (permission denied or in use)"}) return 11;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// An item whose folder cannot be opened is still listed with its identity,
// measured as nothing and so never cleanable, and counts as unreadable.
TEST(WalkTest, UnreadableItemIsListedEmpty) {
  TempDir tmp;
  WriteBytes(tmp / "p/__pycache__/x.pyc", 10);
  chmod((tmp / "p/__pycache__").c_str(), 0);
  const int status = pel::testing::RunUnprivileged([&] {
    const Report r = ScanRoot(tmp);
    if (r.items.size() != 1 || r.items[0].path != tmp / "p/__pycache__") return 10;
    if (r.items[0].bytes != 0 || r.items[0].cleanable || r.items[0].file_id == 0) return 11;
    if (r.warnings != std::vector<std::string>{"1 folders could not be read (permission denied or in use)"}) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(WalkTest, StrangeNamesAndDeepTrees) {
  TempDir tmp;
  std::string deep = tmp / "deep";
  for (int i = 0; i < 300; ++i) deep += "/d";
  WriteBytes(deep + "/__pycache__/x.pyc", 10);
  WriteBytes(tmp / "bad\xff\xfename/__pycache__/x.pyc", 10);
  WriteBytes(tmp / "new\nline/back\\slash/__pycache__/x.pyc", 10);
  std::atomic<int> calls = 0;
  const Report r =
      scan::Run({.defs = PatternDefs(), .roots = std::vector<std::string>{tmp.Path()}, .progress = [&](int, int64_t) {
                   ++calls;
                 }});
  EXPECT_EQ(r.items.size(), 3u);
  EXPECT_GE(calls.load(), 3);
  auto back = FromJson(ToJson(r, false));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->items.size(), 3u);
}

// Items 100,000 folders down and below a path of more than 5,000 bytes are
// found and sized whole, with a small stack and few descriptors, and nothing
// counts as unreadable.
TEST(WalkTest, ItemsDeepDownAndBelowLongPathsAreFound) {
  TempDir tmp;
  // Made and dropped in memory: on a disk, 100,000 folders take minutes.
  MakeDirs(tmp / "ram");
  pel::testing::TmpfsMount ram(tmp / "ram");
  if (!ram.Mounted()) GTEST_SKIP() << "a tree 100,000 folders deep needs a tmpfs (root) to be cheap";
  const std::string root = tmp / "ram";
  MakeDirs(root + "/deep");
  std::vector<std::string> deep_names(100000, "d");
  deep_names.push_back("__pycache__");
  const auto deep = pel::testing::MakeChain(root + "/deep", deep_names, std::string(5000, 'x'));
  MakeDirs(root + "/long");
  std::vector<std::string> long_names(25, std::string(200, 'n'));
  long_names.push_back("__pycache__");
  const auto long_tree = pel::testing::MakeChain(root + "/long", long_names, std::string(3000, 'y'));
  const int status = pel::testing::RunLimited(
      [&] {
        const Report r = scan::Run({.defs = PatternDefs(), .roots = std::vector<std::string>{root}});
        if (!r.warnings.empty()) return 10;
        // The root, deep and its chain, long and its chain, and the two items.
        if (r.dirs_scanned != 1 + 1 + 100000 + 1 + 25 + 2) return 11;
        const Item* deep_item = FindItem(r, deep.bottom);
        const Item* long_item = FindItem(r, long_tree.bottom);
        if (deep_item == nullptr || long_item == nullptr) return 12;
        if (deep_item->bytes != deep.bottom_bytes || long_item->bytes != long_tree.bottom_bytes) return 13;
        return 0;
      },
      512 * 1024, 64);
  EXPECT_EQ(status, 0);
}

// Links in an environment's package folders are never followed, and a
// metadata folder its reader may not open still names its package.
TEST(WalkTest, PackagesGatheredWhileSizingMatchTheReaderThroughLinksAndRefusals) {
  TempDir tmp;
  const std::string env = tmp / "proj/.venv";
  WriteFile(env + "/pyvenv.cfg", "home = /usr/bin\n");
  WriteFile(tmp / "elsewhere/site-packages/linked-1.0.dist-info/RECORD", "a,h,10\n");
  WriteFile(env + "/lib/python3.11/site-packages/real-1.0.dist-info/RECORD", "a,h,20\n");
  WriteFile(env + "/lib/python3.11/site-packages/shut-1.0.dist-info/RECORD", "a,h,30\n");
  WriteFile(tmp / "elsewhere/meta-2.0.dist-info/RECORD", "a,h,40\n");
  MakeDirs(env + "/lib/python3.12");
  ASSERT_EQ(symlink((tmp / "elsewhere/site-packages").c_str(), (env + "/lib/python3.12/site-packages").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "elsewhere/site-packages").c_str(), (env + "/Lib").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "elsewhere/meta-2.0.dist-info").c_str(),
                    (env + "/lib/python3.11/site-packages/meta-2.0.dist-info").c_str()),
            0);
  EXPECT_EQ(PackagesDiffer(env), "");
  ASSERT_EQ(chmod((env + "/lib/python3.11/site-packages/shut-1.0.dist-info").c_str(), 0), 0);
  if (!pel::testing::IsRoot()) {
    EXPECT_EQ(PackagesDiffer(env), "");
    return;
  }
  EXPECT_EQ(pel::testing::RunUnprivileged([&] { return PackagesDiffer(env).empty() ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace pel::scan
