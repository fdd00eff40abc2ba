#include "scan/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "envs/envs.h"
#include "scan/run_fixture_test.h"
#include "tests/testutil.h"

namespace pel::scan {
namespace {

using pel::testing::AllocatedBytes;
using pel::testing::MakeDirs;
using pel::testing::TempDir;
using pel::testing::WriteFile;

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
      if (project != tmp / "g3/p17") expected.push_back(pel::testing::Native(project + "/__pycache__"));
    }
  }
  std::sort(expected.begin(), expected.end());
  const Result r = scanRoot(tmp, patternDefs(), {tmp / "g3/p17"});
  EXPECT_EQ(itemPaths(r), expected);
  for (const Item& item : r.Items) {
    EXPECT_EQ(item.Bytes, AllocatedBytes(item.Path + "/m.pyc")) << item.Path;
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
      std::filesystem::create_hard_link(tmp / ("store/pkg/" + file), tmp / (project + "/node_modules/pkg/" + file));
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
