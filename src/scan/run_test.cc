/*
 * Runs scans end to end on temporary trees and checks the report they give. The areas covered are
 * known locations, pattern folders found by walking roots, virtual environments and their
 * packages, Poetry owners, wide trees shared among workers, and hard-linked files. Each test
 * builds files under a TempDir, scans with scan::Run or ScanRoot, and looks items up by path with
 * FindItem or ItemPaths. Sizes are compared with AllocatedBytes rather than the bytes written,
 * since items count what the file system allocates.
 */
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

// With no entries and no roots nothing is found; walking an empty root still counts that root as
// one scanned folder.
TEST(RunTest, EmptyScan) {
  TempDir tmp;
  Options opt;
  const Report r = scan::Run(opt);
  EXPECT_TRUE(r.items.empty());
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_FALSE(r.roots);
  // scanned_at must fall within the last 60 seconds, 60'000'000'000 nanoseconds.
  EXPECT_GE(UnixNanos(r.scanned_at), UnixNanos(Now()) - 60'000'000'000);
  const Report walked = ScanRoot(tmp);
  EXPECT_TRUE(walked.items.empty());
  EXPECT_EQ(walked.dirs_scanned, 1);
}

TEST(RunTest, KnownLocationsClaimOnce) {
  TempDir tmp;
  WriteBytes(tmp / "cache/a.bin", 20000);
  WriteBytes(tmp / "cache/inner/b.bin", 8000);
  WriteBytes(tmp / "same/c.bin", 8000);
  Options opt;
  // "outer" names one folder twice (with and without a trailing slash) plus a missing path, and
  // "first" and "second" name the same folder, so only three items result, the earlier entry
  // winning each shared path.
  opt.defs = {
      FixedEntry("outer", {tmp / "cache", tmp / "cache/", tmp / "missing"}),
      FixedEntry("inner", {tmp / "cache/inner"}, "user-data"),
      FixedEntry("first", {tmp / "same"}),
      FixedEntry("second", {tmp / "same"}),
  };
  const Report r = scan::Run(opt);
  ASSERT_EQ(r.items.size(), 3u);
  const Item* outer = FindItem(r, tmp / "cache");
  const Item* inner = FindItem(r, tmp / "cache/inner");
  const Item* same = FindItem(r, tmp / "same");
  ASSERT_TRUE(outer && inner && same);
  EXPECT_EQ(same->id, "first");
  // An inner known location counts in both items.
  EXPECT_GE(outer->bytes, inner->bytes + 20000);
  EXPECT_TRUE(outer->cleanable);
  // The inner entry carries "user-data", and the test expects it not to be cleanable, unlike
  // outer.
  EXPECT_FALSE(inner->cleanable);
  EXPECT_EQ(outer->source, "https://example.org/outer");
  EXPECT_FALSE(IsNoTime(outer->last_used));
  EXPECT_EQ(r.items.front().path, outer->path);  // largest first
}

// Two empty folders both size to 0 bytes and neither is cleanable; their tie keeps catalogue
// order, a before b.
TEST(RunTest, EmptyMovableItemIsNotCleanableAndEqualSizesKeepOrder) {
  TempDir tmp;
  MakeDirs(tmp / "a");
  MakeDirs(tmp / "b");
  Options opt;
  opt.defs = {FixedEntry("a", {tmp / "a"}), FixedEntry("b", {tmp / "b"})};
  const Report r = scan::Run(opt);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].id, "a");
  EXPECT_EQ(r.items[1].id, "b");
  EXPECT_EQ(r.items[0].bytes, 0);
  EXPECT_FALSE(r.items[0].cleanable);
}

// Each pair of folders checks one pattern condition: node_modules only beside a lockfile, target
// only beside Cargo.toml, folder names matched without case, and nested matches inside an item
// never reported apart.
TEST(WalkTest, PatternsSiblingsAndCatalogueOrder) {
  TempDir tmp;
  WriteBytes(tmp / "app/package-lock.json", 10);
  WriteBytes(tmp / "app/node_modules/left-pad/index.js", 100);
  WriteBytes(tmp / "app/node_modules/x/node_modules/y/z.js", 100);
  // lib has package.json but no lockfile, so its node_modules is entered, and only inner's
  // node_modules, beside yarn.lock, becomes an item.
  WriteBytes(tmp / "lib/package.json", 10);  // no lockfile: walked into
  WriteBytes(tmp / "lib/node_modules/inner/yarn.lock", 10);
  WriteBytes(tmp / "lib/node_modules/inner/node_modules/q.js", 10);
  WriteBytes(tmp / "deep/a/b/c/__pycache__/m.pyc", 10);
  WriteBytes(tmp / "sd/webui.py", 10);
  WriteBytes(tmp / "sd/models/m.ckpt", 10);
  WriteBytes(tmp / "both/webui.py", 10);
  MakeDirs(tmp / "both/comfy_extras");
  WriteBytes(tmp / "both/models/m.ckpt", 10);
  WriteBytes(tmp / "rs/Cargo.toml", 10);
  WriteBytes(tmp / "rs/target/debug/app", 10);
  WriteBytes(tmp / "notrust/target/x", 10);
  WriteBytes(tmp / "Caps/package-lock.json", 10);
  WriteBytes(tmp / "Caps/Node_Modules/x.js", 10);
  const Report r = ScanRoot(tmp);
  // Caps sorts first because upper-case letters precede lower-case ones in byte order.
  EXPECT_EQ(ItemPaths(r), (std::vector<std::string>{
                              tmp / "Caps/Node_Modules",
                              tmp / "app/node_modules",
                              tmp / "both/models",
                              tmp / "deep/a/b/c/__pycache__",
                              tmp / "lib/node_modules/inner/node_modules",
                              tmp / "rs/target",
                              tmp / "sd/models",
                          }));
  // both holds webui.py and comfy_extras, so two entries' sibling conditions hold, and the one met
  // first in catalogue order names the item.
  EXPECT_EQ(FindItem(r, tmp / "both/models")->id, "comfyui-models");
  EXPECT_EQ(FindItem(r, tmp / "sd/models")->id, "sd-webui-models");
  EXPECT_EQ(FindItem(r, tmp / "app/node_modules")->kind, "dependencies");
  EXPECT_TRUE(r.warnings.empty());
}

// A root named like a pattern is walked, not matched; only the __pycache__ inside it becomes an
// item.
TEST(WalkTest, RootItselfIsNeverMatched) {
  TempDir tmp;
  WriteBytes(tmp / "__pycache__/x.pyc", 10);
  WriteBytes(tmp / "__pycache__/__pycache__/y.pyc", 10);
  const Report r = scan::Run({.defs = PatternDefs(), .roots = std::vector<std::string>{tmp / "__pycache__"}});
  EXPECT_EQ(ItemPaths(r), (std::vector<std::string>{tmp / "__pycache__/__pycache__"}));
}

// Writes a minimal environment: the config file, whose name may vary in case, and one RECORD
// listing requests at 2000000 bytes.
void MakeVenv(const std::string& dir, const std::string& cfg_name = "pyvenv.cfg") {
  WriteFile(dir + "/" + cfg_name, "home = /usr/bin\n");
  WriteFile(dir + "/lib/python3.11/site-packages/requests-2.31.0.dist-info/RECORD",
            "requests/__init__.py,sha256=x,2000000\n");
}

// notenv holds a folder named pyvenv.cfg, not a file, so it is no environment and its __pycache__
// is found. The .venv's own __pycache__ lies inside the venv item and is not reported apart.
TEST(WalkTest, VirtualEnvironments) {
  TempDir tmp;
  MakeVenv(tmp / "proj/.venv");
  WriteFile(tmp / "proj/requirements.txt", "requests\n");
  MakeVenv(tmp / "other/env", "PyVenv.CFG");
  MakeDirs(tmp / "notenv/pyvenv.cfg");
  WriteBytes(tmp / "notenv/__pycache__/a.pyc", 10);
  MakeVenv(tmp / "pat/__pycache__");  // a pattern beats pyvenv.cfg
  MakeVenv(tmp / "found/env");        // already reported by discovery
  WriteBytes(tmp / "proj/.venv/lib/__pycache__/x.pyc", 10);
  // found/env is given as a discovered conda environment and also lies under the root; it must
  // appear once, as conda-env.
  const Report r = scan::Run(
      {.defs = PatternDefs(), .envs = {{tmp / "found/env", "conda"}}, .roots = std::vector<std::string>{tmp.Path()}});
  EXPECT_EQ(ItemPaths(r), (std::vector<std::string>{tmp / "found/env", tmp / "notenv/__pycache__", tmp / "other/env",
                                                    tmp / "pat/__pycache__", tmp / "proj/.venv"}));
  const Item* venv = FindItem(r, tmp / "proj/.venv");
  ASSERT_TRUE(venv && venv->env);
  EXPECT_EQ(venv->id, "python-venv");
  EXPECT_EQ(venv->kind, "dependencies");
  // The venv next to requirements.txt is expected redownloadable, while other/env, with none
  // beside it, is unknown.
  EXPECT_EQ(venv->safety, "redownloadable");
  EXPECT_EQ(venv->env->project, tmp / "proj");
  EXPECT_EQ(FindItem(r, tmp / "other/env")->safety, "unknown");
  EXPECT_EQ(FindItem(r, tmp / "found/env")->id, "conda-env");
  EXPECT_EQ(FindItem(r, tmp / "pat/__pycache__")->id, "python-pycache");
  // Three environments hold requests 2.31.0.
  for (const char* env : {"proj/.venv", "other/env", "found/env"}) {
    const Item* item = FindItem(r, tmp / env);
    ASSERT_EQ(item->env->packages.size(), 1u) << env;
    // other_envs counts the other environments holding the same package, so each of the three
    // expects 2.
    EXPECT_EQ(item->env->packages[0].other_envs, 2) << env;
  }
}

// An environment's packages come from the listings that size it; whatever
// the layout, they must be what reading the folder for them alone gives.
TEST(WalkTest, PackagesGatheredWhileSizingMatchTheReader) {
  // One RECORD line for a file of the given size, in the name,hash,size form.
  auto record = [](int64_t bytes) { return "pkg/a.py,sha256=x," + std::to_string(bytes) + "\n"; };
  struct Layout {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // path in the environment, content
    std::vector<std::string> folders;
  };
  // Each layout mixes names and shapes that one reader could treat differently from the other; the
  // test asserts only that both readers agree, not what either finds.
  std::vector<Layout> layouts = {
      {"both layouts, names normalised, equal sizes in name order",
       {{"lib/python3.11/site-packages/Typing_Extensions-4.9.0.dist-info/RECORD", record(10)},
        {"lib/python3.11/site-packages/zope.interface-6.1.dist-info/RECORD", record(10)},
        {"lib/python3.12/site-packages/big-1.dist-info/RECORD", record(5000)},
        {"lib/python3.12/site-packages/pkg-1.0-post1.dist-info/RECORD", record(7)},
        {"Lib/site-packages/middle-1.dist-info/RECORD", record(10)},
        {"lib/Python3.9/site-packages/hidden-1.dist-info/RECORD", record(99999)},
        {"lib/python3.11/site-packages/upper-1.0.DIST-INFO/RECORD", record(5)},
        {"lib/python3.11/site-packages/six/inner-1.0.dist-info/RECORD", record(5)}},
       {"Lib/site-packages/norecord-2.dist-info", "lib/python3.11/site-packages/-1.0.dist-info"}},
      {"names that are files, not folders",
       {{"lib/python3.10", "a file"},
        {"lib/python3.11/site-packages/file-1.0.dist-info", "a file"},
        {"lib/python3.11/site-packages/real-1.0.dist-info/RECORD", record(40)},
        {"Lib/site-packages", "a file"}},
       {}},
      {"no package folders", {{"bin/python", "x"}}, {"lib/python3.11", "Lib"}},
  };
  // Enough metadata folders that the measurement hands parts of the
  // package folder to other workers.
  Layout many{"many packages", {}, {}};
  // 300 metadata folders with sizes i % 7, so 0 to 6 bytes, giving many equal sizes to order.
  for (int i = 0; i < 300; ++i)
    many.files.emplace_back("lib/python3.11/site-packages/p" + std::to_string(i) + "-1.0.dist-info/RECORD",
                            record(i % 7));
  layouts.push_back(many);
  for (const Layout& layout : layouts) {
    TempDir tmp;
    const std::string env = tmp / "proj/.venv";
    WriteFile(env + "/pyvenv.cfg", "home = /usr/bin\n");
    for (const auto& [path, content] : layout.files) WriteFile(env + "/" + path, content);
    for (const std::string& folder : layout.folders) MakeDirs(env + "/" + folder);
    // PackagesDiffer gives an empty text when the packages gathered while sizing equal those the
    // reader finds.
    EXPECT_EQ(PackagesDiffer(env), "") << layout.label;
  }
}

TEST(WalkTest, PoetryOwners) {
  TempDir tmp;
  WriteFile(tmp / "code/Demo/pyproject.toml", "[tool.poetry]\n");
  const std::string key = envs::PoetryHash(tmp / "code/Demo");
  // The owner is found only because the walk of code passes Demo's pyproject.toml and keys it by
  // PoetryHash of its path.
  const std::string with_owner = tmp / ("venvs/demo-" + key + "-py3.11");
  // Well formed, but its hash matches no project under the root, so its project stays empty.
  const std::string without_owner = tmp / "venvs/gone-AbCd_-12-py3.11";
  // A name with no hash part still becomes an item of manager poetry.
  const std::string odd_name = tmp / "venvs/not-poetry";
  for (const auto& dir : {with_owner, without_owner, odd_name}) MakeDirs(dir);
  const Report r = scan::Run({.defs = PatternDefs(),
                              .envs = {{with_owner, "poetry"}, {without_owner, "poetry"}, {odd_name, "poetry"}},
                              .roots = std::vector<std::string>{tmp / "code"}});
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(FindItem(r, with_owner)->env->project, tmp / "code/Demo");
  EXPECT_EQ(FindItem(r, without_owner)->env->project, "");
  EXPECT_EQ(FindItem(r, odd_name)->env->manager, "poetry");
}

// Wide folders are shared out between workers in parts: every project is
// still visited once, under its own path, with its item sized whole, and a
// skipped folder among them is still passed over.
TEST(WalkTest, WideTreesSharedOutFindEveryItemOnce) {
  TempDir tmp;
  std::vector<std::string> expected;
  // 6 groups of 40 projects, 240 in all, each with src and a __pycache__ of 5000, 10000 or 15000
  // bytes by p % 3.
  for (int g = 0; g < 6; ++g) {
    for (int p = 0; p < 40; ++p) {
      const std::string project = tmp / ("g" + std::to_string(g) + "/p" + std::to_string(p));
      WriteBytes(project + "/src/main.c", 10);
      WriteBytes(project + "/__pycache__/m.pyc", 5000 * (p % 3 + 1));
      // g3/p17 is passed as a skipped path, so its item is left out of the expected list.
      if (project != tmp / "g3/p17") expected.push_back(pel::testing::Native(project + "/__pycache__"));
    }
  }
  std::sort(expected.begin(), expected.end());
  const Report r = ScanRoot(tmp, PatternDefs(), {tmp / "g3/p17"});
  EXPECT_EQ(ItemPaths(r), expected);
  for (const Item& item : r.items) {
    // Each item holds one file, so its bytes must equal that file's allocation even when its
    // folder's walk was handed between workers.
    EXPECT_EQ(item.bytes, AllocatedBytes(item.path + "/m.pyc")) << item.path;
  }
  // The root, the groups, and each project, its src and its item once.
  EXPECT_EQ(r.dirs_scanned, 1 + 6 + 239 * 3);
  EXPECT_TRUE(r.warnings.empty());
}

// The root given twice and a folder nested in it must still list each __pycache__ once.
TEST(WalkTest, NestedAndRepeatedRootsListEachItemOnce) {
  TempDir tmp;
  WriteBytes(tmp / "a/b/__pycache__/x.pyc", 10);
  WriteBytes(tmp / "a/c/__pycache__/y.pyc", 10);
  const Report r =
      scan::Run({.defs = PatternDefs(), .roots = std::vector<std::string>{tmp.Path(), tmp / "a", tmp.Path()}});
  EXPECT_EQ(ItemPaths(r), (std::vector<std::string>{tmp / "a/b/__pycache__", tmp / "a/c/__pycache__"}));
}

}  // namespace
}  // namespace pel::scan

namespace pel::scan {
namespace {

// A package store hard-linked into two projects: no one of the three items
// frees the store's files, all of them together free each file once.
TEST(RunTest, StoreLinkedIntoProjectsFreesItsFilesOnce) {
  TempDir tmp;
  WriteBytes(tmp / "store/pkg/big.js", 200000);
  WriteBytes(tmp / "store/pkg/small.js", 1000);
  // Both projects hold a lockfile and a node_modules/pkg whose two files are extra hard links to
  // the store's.
  for (const std::string project : {"p1", "p2"}) {
    WriteFile(tmp / (project + "/package-lock.json"), "{}");
    MakeDirs(tmp / (project + "/node_modules/pkg"));
    for (const std::string file : {"big.js", "small.js"})
      std::filesystem::create_hard_link(tmp / ("store/pkg/" + file), tmp / (project + "/node_modules/pkg/" + file));
  }
  // Only p1 holds a file with a single name, so it alone frees anything.
  WriteBytes(tmp / "p1/node_modules/own.js", 50000);
  std::vector<catalog::Entry> defs = PatternDefs();
  // Inserted first, the store is claimed as a known location before the walk passes it, and the
  // walk does not report it again.
  defs.insert(defs.begin(), FixedEntry("pnpm-store", {tmp / "store"}));
  const Report r = ScanRoot(tmp, defs);
  const Item* store = FindItem(r, tmp / "store");
  const Item* p1 = FindItem(r, tmp / "p1/node_modules");
  const Item* p2 = FindItem(r, tmp / "p2/node_modules");
  ASSERT_TRUE(store && p1 && p2);
  const int64_t big = AllocatedBytes(tmp / "store/pkg/big.js"), small = AllocatedBytes(tmp / "store/pkg/small.js");
  const int64_t own = AllocatedBytes(tmp / "p1/node_modules/own.js");
  // The store counts both linked files in bytes but frees none, since every one has names in the
  // projects too.
  EXPECT_EQ(store->bytes, big + small);
  EXPECT_EQ(store->frees, 0);
  EXPECT_EQ(p1->bytes, big + small + own);
  EXPECT_EQ(p1->frees, own);
  EXPECT_EQ(p2->frees, 0);
  // Together the cleanable items free each distinct file once: the two store files plus own.js.
  EXPECT_EQ(r.cleanable_frees, big + small + own);
}

}  // namespace
}  // namespace pel::scan
