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
  writeBytes(tmp / "cache/a.bin", 5000);
  writeBytes(tmp / "file-at-location", 5000);
  Options opt;
  opt.Defs = {fixedEntry("cache", {tmp / "cache"}), fixedEntry("file", {tmp / "file-at-location"})};
  const Result r = scan::Run(opt);
  ASSERT_EQ(r.Items.size(), 1u);
  struct stat st {};
  ASSERT_EQ(lstat((tmp / "cache").c_str(), &st), 0);
  EXPECT_EQ(r.Items[0].VolumeID, st.st_dev);
  EXPECT_EQ(r.Items[0].FileID, st.st_ino);
  EXPECT_TRUE(r.Items[0].HeldBack.empty());
}

TEST(RunTest, LinkedLocationsAndRootsWarn) {
  TempDir tmp;
  writeBytes(tmp / "real/x", 5000);
  ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
  Options opt;
  opt.Defs = {fixedEntry("linked", {tmp / "link"})};
  opt.Roots = std::vector<std::string>{tmp / "link", tmp / "absent"};
  const Result r = scan::Run(opt);
  EXPECT_TRUE(r.Items.empty());
  ASSERT_EQ(r.Warnings.size(), 3u);
  EXPECT_EQ(r.Warnings[0], tmp / "link" + ": link or junction, not followed");
  EXPECT_EQ(r.Warnings[1], tmp / "link" + ": link or junction, not followed");
  EXPECT_EQ(r.Warnings[2], "lstat " + tmp / "absent" + ": no such file or directory");
}

TEST(WalkTest, SkipNamesSkipListAndLinks) {
  TempDir tmp;
  for (const char* dir : {"AppData", "x/$Recycle.Bin", "y/Windows.old", "z/System Volume Information",
                          "w/.pellarund-quarantine", "skipped"})
    writeBytes(tmp / std::string(dir) + "/__pycache__/x.pyc", 10);
  writeBytes(tmp / ".git/hooks/__pycache__/x.pyc", 10);
  writeBytes(tmp / "elsewhere/__pycache__/x.pyc", 10);
  ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "via-link").c_str()), 0);
  const Result r = scanRoot(tmp, patternDefs(), {"", tmp / "skipped/"});
  EXPECT_EQ(itemPaths(r), (std::vector<std::string>{tmp / ".git/hooks/__pycache__", tmp / "elsewhere/__pycache__"}));
  EXPECT_TRUE(r.Warnings.empty());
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
  const Result r = scan::Run(
      {.Defs = patternDefs(), .Envs = {{env, "poetry"}}, .Roots = std::vector<std::string>{tmp / "linked/code"}});
  ASSERT_NE(findItem(r, env), nullptr);
  EXPECT_EQ(findItem(r, env)->Env->Project, tmp / "linked/code/Demo");
}

TEST(WalkTest, UnreadableFoldersBecomeOneWarning) {
  TempDir tmp;
  writeBytes(tmp / "open/__pycache__/x.pyc", 10);
  writeBytes(tmp / "locked1/x", 10);
  writeBytes(tmp / "locked2/y", 10);
  chmod((tmp / "locked1").c_str(), 0);
  chmod((tmp / "locked2").c_str(), 0);
  const int status = pel::testing::RunUnprivileged([&] {
    const Result r = scanRoot(tmp);
    if (r.Items.size() != 1) return 10;
    if (r.Warnings != std::vector<std::string>{"2 folders could not be read (permission denied or in use)"}) return 11;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// An item whose folder cannot be opened is still listed with its identity,
// measured as nothing and so never cleanable, and counts as unreadable.
TEST(WalkTest, UnreadableItemIsListedEmpty) {
  TempDir tmp;
  writeBytes(tmp / "p/__pycache__/x.pyc", 10);
  chmod((tmp / "p/__pycache__").c_str(), 0);
  const int status = pel::testing::RunUnprivileged([&] {
    const Result r = scanRoot(tmp);
    if (r.Items.size() != 1 || r.Items[0].Path != tmp / "p/__pycache__") return 10;
    if (r.Items[0].Bytes != 0 || r.Items[0].Cleanable || r.Items[0].FileID == 0) return 11;
    if (r.Warnings != std::vector<std::string>{"1 folders could not be read (permission denied or in use)"}) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(WalkTest, StrangeNamesAndDeepTrees) {
  TempDir tmp;
  std::string deep = tmp / "deep";
  for (int i = 0; i < 300; ++i) deep += "/d";
  writeBytes(deep + "/__pycache__/x.pyc", 10);
  writeBytes(tmp / "bad\xff\xfename/__pycache__/x.pyc", 10);
  writeBytes(tmp / "new\nline/back\\slash/__pycache__/x.pyc", 10);
  std::atomic<int> calls = 0;
  const Result r =
      scan::Run({.Defs = patternDefs(), .Roots = std::vector<std::string>{tmp.path()}, .Progress = [&](int, int64_t) {
                   ++calls;
                 }});
  EXPECT_EQ(r.Items.size(), 3u);
  EXPECT_GE(calls.load(), 3);
  auto back = FromJson(ToJson(r, false));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->Items.size(), 3u);
}

// Items 100,000 folders down and below a path of more than 5,000 bytes are
// found and sized whole, with a small stack and few descriptors, and nothing
// counts as unreadable.
TEST(WalkTest, ItemsDeepDownAndBelowLongPathsAreFound) {
  TempDir tmp;
  // Made and dropped in memory: on a disk, 100,000 folders take minutes.
  MakeDirs(tmp / "ram");
  pel::testing::TmpfsMount ram(tmp / "ram");
  if (!ram.mounted()) GTEST_SKIP() << "a tree 100,000 folders deep needs a tmpfs (root) to be cheap";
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
        const Result r = scan::Run({.Defs = patternDefs(), .Roots = std::vector<std::string>{root}});
        if (!r.Warnings.empty()) return 10;
        // The root, deep and its chain, long and its chain, and the two items.
        if (r.DirsScanned != 1 + 1 + 100000 + 1 + 25 + 2) return 11;
        const Item* deep_item = findItem(r, deep.bottom);
        const Item* long_item = findItem(r, long_tree.bottom);
        if (deep_item == nullptr || long_item == nullptr) return 12;
        if (deep_item->Bytes != deep.bottom_bytes || long_item->Bytes != long_tree.bottom_bytes) return 13;
        return 0;
      },
      512 * 1024, 64);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace pel::scan
