#include "scan/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "envs/envs.h"
#include "tests/testutil.h"

namespace pel::scan {
namespace {

using pel::testing::AllocatedBytes;
using pel::testing::MakeDirs;
using pel::testing::TempDir;
using pel::testing::WriteFile;

catalog::Entry fixedEntry(const std::string& id, std::vector<std::string> paths,
                          const std::string& safety = "redownloadable") {
  catalog::Entry e;
  e.ID = id;
  e.Name = id + " name";
  e.Paths["linux"] = std::move(paths);
  e.Paths["windows"] = {"%NOPE%"};
  e.Kind = "cache";
  e.Safety = safety;
  e.IfDeleted = "gone";
  e.Verified.Source = "https://example.org/" + id;
  return e;
}

catalog::Entry patternEntry(const std::string& id, const std::string& dir_name, std::vector<std::string> siblings,
                            const std::string& safety = "regenerable") {
  catalog::Entry e;
  e.ID = id;
  e.Name = id + " name";
  e.Pattern = catalog::Pattern{dir_name, std::move(siblings)};
  e.Kind = "dependencies";
  e.Safety = safety;
  e.IfDeleted = "rebuilt";
  return e;
}

// The pattern entries of the built-in catalogue that the walk cases use, in
// catalogue order.
std::vector<catalog::Entry> patternDefs() {
  return {
      patternEntry("comfyui-models", "models", {"comfy_extras"}, "unknown"),
      patternEntry("node-modules", "node_modules", {"package-lock.json", "yarn.lock"}, "redownloadable"),
      patternEntry("python-pycache", "__pycache__", {}),
      patternEntry("cargo-target", "target", {"Cargo.toml"}),
      patternEntry("sd-webui-models", "models", {"webui.py"}, "unknown"),
  };
}

void writeBytes(const std::string& path, size_t n) { WriteFile(path, std::string(n, 'x')); }

const Item* findItem(const Result& r, const std::string& path) {
  for (const Item& item : r.Items)
    if (item.Path == path) return &item;
  return nullptr;
}

std::vector<std::string> itemPaths(const Result& r) {
  std::vector<std::string> paths;
  for (const Item& item : r.Items) paths.push_back(item.Path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

Result scanRoot(const TempDir& tmp, std::vector<catalog::Entry> defs = patternDefs(),
                std::vector<std::string> skip = {}) {
  Options opt;
  opt.Defs = std::move(defs);
  opt.Roots = std::vector<std::string>{tmp.path()};
  opt.Skip = std::move(skip);
  return scan::Run(opt);
}

TEST(RunTest, EmptyScan) {
  TempDir tmp;
  Options opt;
  const Result r = scan::Run(opt);
  EXPECT_TRUE(r.Items.empty());
  EXPECT_TRUE(r.Warnings.empty());
  EXPECT_FALSE(r.Roots);
  EXPECT_GE(UnixNanos(r.ScannedAt), UnixNanos(Now()) - 60'000'000'000);
  const Result walked = scanRoot(tmp);
  EXPECT_TRUE(walked.Items.empty());
  EXPECT_EQ(walked.DirsScanned, 1);
}

TEST(RunTest, KnownLocationsClaimOnce) {
  TempDir tmp;
  writeBytes(tmp / "cache/a.bin", 20000);
  writeBytes(tmp / "cache/inner/b.bin", 8000);
  writeBytes(tmp / "same/c.bin", 8000);
  Options opt;
  opt.Defs = {
      fixedEntry("outer", {tmp / "cache", tmp / "cache/", tmp / "missing"}),
      fixedEntry("inner", {tmp / "cache/inner"}, "user-data"),
      fixedEntry("first", {tmp / "same"}),
      fixedEntry("second", {tmp / "same"}),
  };
  const Result r = scan::Run(opt);
  ASSERT_EQ(r.Items.size(), 3u);
  const Item* outer = findItem(r, tmp / "cache");
  const Item* inner = findItem(r, tmp / "cache/inner");
  const Item* same = findItem(r, tmp / "same");
  ASSERT_TRUE(outer && inner && same);
  EXPECT_EQ(same->ID, "first");
  // An inner known location counts in both items.
  EXPECT_GE(outer->Bytes, inner->Bytes + 20000);
  EXPECT_TRUE(outer->Cleanable);
  EXPECT_FALSE(inner->Cleanable);
  EXPECT_EQ(outer->Source, "https://example.org/outer");
  EXPECT_FALSE(IsNoTime(outer->LastUsed));
  EXPECT_EQ(r.Items.front().Path, outer->Path);  // largest first
}

TEST(RunTest, EmptyMovableItemIsNotCleanableAndEqualSizesKeepOrder) {
  TempDir tmp;
  MakeDirs(tmp / "a");
  MakeDirs(tmp / "b");
  Options opt;
  opt.Defs = {fixedEntry("a", {tmp / "a"}), fixedEntry("b", {tmp / "b"})};
  const Result r = scan::Run(opt);
  ASSERT_EQ(r.Items.size(), 2u);
  EXPECT_EQ(r.Items[0].ID, "a");
  EXPECT_EQ(r.Items[1].ID, "b");
  EXPECT_EQ(r.Items[0].Bytes, 0);
  EXPECT_FALSE(r.Items[0].Cleanable);
}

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

TEST(WalkTest, PatternsSiblingsAndCatalogueOrder) {
  TempDir tmp;
  writeBytes(tmp / "app/package-lock.json", 10);
  writeBytes(tmp / "app/node_modules/left-pad/index.js", 100);
  writeBytes(tmp / "app/node_modules/x/node_modules/y/z.js", 100);
  writeBytes(tmp / "lib/package.json", 10);  // no lockfile: walked into
  writeBytes(tmp / "lib/node_modules/inner/yarn.lock", 10);
  writeBytes(tmp / "lib/node_modules/inner/node_modules/q.js", 10);
  writeBytes(tmp / "deep/a/b/c/__pycache__/m.pyc", 10);
  writeBytes(tmp / "sd/webui.py", 10);
  writeBytes(tmp / "sd/models/m.ckpt", 10);
  writeBytes(tmp / "both/webui.py", 10);
  MakeDirs(tmp / "both/comfy_extras");
  writeBytes(tmp / "both/models/m.ckpt", 10);
  writeBytes(tmp / "rs/Cargo.toml", 10);
  writeBytes(tmp / "rs/target/debug/app", 10);
  writeBytes(tmp / "notrust/target/x", 10);
  writeBytes(tmp / "Caps/package-lock.json", 10);
  writeBytes(tmp / "Caps/Node_Modules/x.js", 10);
  const Result r = scanRoot(tmp);
  EXPECT_EQ(itemPaths(r), (std::vector<std::string>{
                              tmp / "Caps/Node_Modules",
                              tmp / "app/node_modules",
                              tmp / "both/models",
                              tmp / "deep/a/b/c/__pycache__",
                              tmp / "lib/node_modules/inner/node_modules",
                              tmp / "rs/target",
                              tmp / "sd/models",
                          }));
  EXPECT_EQ(findItem(r, tmp / "both/models")->ID, "comfyui-models");
  EXPECT_EQ(findItem(r, tmp / "sd/models")->ID, "sd-webui-models");
  EXPECT_EQ(findItem(r, tmp / "app/node_modules")->Kind, "dependencies");
  EXPECT_TRUE(r.Warnings.empty());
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

TEST(WalkTest, RootItselfIsNeverMatched) {
  TempDir tmp;
  writeBytes(tmp / "__pycache__/x.pyc", 10);
  writeBytes(tmp / "__pycache__/__pycache__/y.pyc", 10);
  const Result r = scan::Run({.Defs = patternDefs(), .Roots = std::vector<std::string>{tmp / "__pycache__"}});
  EXPECT_EQ(itemPaths(r), (std::vector<std::string>{tmp / "__pycache__/__pycache__"}));
}

void makeVenv(const std::string& dir, const std::string& cfg_name = "pyvenv.cfg") {
  WriteFile(dir + "/" + cfg_name, "home = /usr/bin\n");
  WriteFile(dir + "/lib/python3.11/site-packages/requests-2.31.0.dist-info/RECORD",
            "requests/__init__.py,sha256=x,2000000\n");
}

TEST(WalkTest, VirtualEnvironments) {
  TempDir tmp;
  makeVenv(tmp / "proj/.venv");
  WriteFile(tmp / "proj/requirements.txt", "requests\n");
  makeVenv(tmp / "other/env", "PyVenv.CFG");
  MakeDirs(tmp / "notenv/pyvenv.cfg");
  writeBytes(tmp / "notenv/__pycache__/a.pyc", 10);
  makeVenv(tmp / "pat/__pycache__");  // a pattern beats pyvenv.cfg
  makeVenv(tmp / "found/env");        // already reported by discovery
  writeBytes(tmp / "proj/.venv/lib/__pycache__/x.pyc", 10);
  const Result r = scan::Run(
      {.Defs = patternDefs(), .Envs = {{tmp / "found/env", "conda"}}, .Roots = std::vector<std::string>{tmp.path()}});
  EXPECT_EQ(itemPaths(r), (std::vector<std::string>{tmp / "found/env", tmp / "notenv/__pycache__", tmp / "other/env",
                                                    tmp / "pat/__pycache__", tmp / "proj/.venv"}));
  const Item* venv = findItem(r, tmp / "proj/.venv");
  ASSERT_TRUE(venv && venv->Env);
  EXPECT_EQ(venv->ID, "python-venv");
  EXPECT_EQ(venv->Kind, "dependencies");
  EXPECT_EQ(venv->Safety, "redownloadable");
  EXPECT_EQ(venv->Env->Project, tmp / "proj");
  EXPECT_EQ(findItem(r, tmp / "other/env")->Safety, "unknown");
  EXPECT_EQ(findItem(r, tmp / "found/env")->ID, "conda-env");
  EXPECT_EQ(findItem(r, tmp / "pat/__pycache__")->ID, "python-pycache");
  // Three environments hold requests 2.31.0.
  for (const char* env : {"proj/.venv", "other/env", "found/env"}) {
    const Item* item = findItem(r, tmp / env);
    ASSERT_EQ(item->Env->Packages.size(), 1u) << env;
    EXPECT_EQ(item->Env->Packages[0].OtherEnvs, 2) << env;
  }
}

TEST(WalkTest, PoetryOwners) {
  TempDir tmp;
  WriteFile(tmp / "code/Demo/pyproject.toml", "[tool.poetry]\n");
  const std::string key = envs::PoetryHash(tmp / "code/Demo");
  const std::string with_owner = tmp / ("venvs/demo-" + key + "-py3.11");
  const std::string without_owner = tmp / "venvs/gone-AbCd_-12-py3.11";
  const std::string odd_name = tmp / "venvs/not-poetry";
  for (const auto& dir : {with_owner, without_owner, odd_name}) MakeDirs(dir);
  const Result r = scan::Run({.Defs = patternDefs(),
                              .Envs = {{with_owner, "poetry"}, {without_owner, "poetry"}, {odd_name, "poetry"}},
                              .Roots = std::vector<std::string>{tmp / "code"}});
  ASSERT_EQ(r.Items.size(), 3u);
  EXPECT_EQ(findItem(r, with_owner)->Env->Project, tmp / "code/Demo");
  EXPECT_EQ(findItem(r, without_owner)->Env->Project, "");
  EXPECT_EQ(findItem(r, odd_name)->Env->Manager, "poetry");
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

// Wide folders are shared out between workers in parts: every project is
// still visited once, under its own path, with its item sized whole, and a
// skipped folder among them is still passed over.
TEST(WalkTest, WideTreesSharedOutFindEveryItemOnce) {
  TempDir tmp;
  std::vector<std::string> expected;
  for (int g = 0; g < 6; ++g) {
    for (int p = 0; p < 40; ++p) {
      const std::string project = tmp / ("g" + std::to_string(g) + "/p" + std::to_string(p));
      writeBytes(project + "/src/main.c", 10);
      writeBytes(project + "/__pycache__/m.pyc", 5000 * (p % 3 + 1));
      if (project != tmp / "g3/p17") expected.push_back(project + "/__pycache__");
    }
  }
  std::sort(expected.begin(), expected.end());
  const Result r = scanRoot(tmp, patternDefs(), {tmp / "g3/p17"});
  EXPECT_EQ(itemPaths(r), expected);
  for (const Item& item : r.Items) {
    struct stat st {};
    ASSERT_EQ(lstat((item.Path + "/m.pyc").c_str(), &st), 0) << item.Path;
    EXPECT_EQ(item.Bytes, st.st_blocks * 512) << item.Path;
  }
  // The root, the groups, and each project, its src and its item once.
  EXPECT_EQ(r.DirsScanned, 1 + 6 + 239 * 3);
  EXPECT_TRUE(r.Warnings.empty());
}

TEST(WalkTest, NestedAndRepeatedRootsListEachItemOnce) {
  TempDir tmp;
  writeBytes(tmp / "a/b/__pycache__/x.pyc", 10);
  writeBytes(tmp / "a/c/__pycache__/y.pyc", 10);
  const Result r =
      scan::Run({.Defs = patternDefs(), .Roots = std::vector<std::string>{tmp.path(), tmp / "a", tmp.path()}});
  EXPECT_EQ(itemPaths(r), (std::vector<std::string>{tmp / "a/b/__pycache__", tmp / "a/c/__pycache__"}));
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

namespace pel::scan {
namespace {

// A package store hard-linked into two projects: no one of the three items
// frees the store's files, all of them together free each file once.
TEST(RunTest, StoreLinkedIntoProjectsFreesItsFilesOnce) {
  TempDir tmp;
  writeBytes(tmp / "store/pkg/big.js", 200000);
  writeBytes(tmp / "store/pkg/small.js", 1000);
  for (const std::string project : {"p1", "p2"}) {
    WriteFile(tmp / (project + "/package-lock.json"), "{}");
    MakeDirs(tmp / (project + "/node_modules/pkg"));
    for (const std::string file : {"big.js", "small.js"})
      ASSERT_EQ(link((tmp / ("store/pkg/" + file)).c_str(), (tmp / (project + "/node_modules/pkg/" + file)).c_str()),
                0);
  }
  writeBytes(tmp / "p1/node_modules/own.js", 50000);
  std::vector<catalog::Entry> defs = patternDefs();
  defs.insert(defs.begin(), fixedEntry("pnpm-store", {tmp / "store"}));
  const Result r = scanRoot(tmp, defs);
  const Item* store = findItem(r, tmp / "store");
  const Item* p1 = findItem(r, tmp / "p1/node_modules");
  const Item* p2 = findItem(r, tmp / "p2/node_modules");
  ASSERT_TRUE(store && p1 && p2);
  const int64_t big = AllocatedBytes(tmp / "store/pkg/big.js"), small = AllocatedBytes(tmp / "store/pkg/small.js");
  const int64_t own = AllocatedBytes(tmp / "p1/node_modules/own.js");
  EXPECT_EQ(store->Bytes, big + small);
  EXPECT_EQ(store->Frees, 0);
  EXPECT_EQ(p1->Bytes, big + small + own);
  EXPECT_EQ(p1->Frees, own);
  EXPECT_EQ(p2->Frees, 0);
  EXPECT_EQ(r.CleanableFrees, big + small + own);
}

}  // namespace
}  // namespace pel::scan
