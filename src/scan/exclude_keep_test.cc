// The user's say over a scan: excluded folders, keep markers, and folders
// that tag themselves as caches.
#include <gtest/gtest.h>

#include <algorithm>

#include "scan/run.h"
#include "tests/testutil.h"

namespace pel::scan {
namespace {

using pel::testing::MakeDirs;
using pel::testing::TempDir;
using pel::testing::WriteFile;

catalog::Entry NodeModules() {
  catalog::Entry e;
  e.id = "node-modules";
  e.name = "node_modules";
  e.pattern = catalog::Pattern{"node_modules", {"package-lock.json"}};
  e.kind = "dependencies";
  e.safety = "redownloadable";
  e.if_deleted = "reinstalled";
  return e;
}

catalog::Entry FixedCache(const std::string& path) {
  catalog::Entry e;
  e.id = "some-cache";
  e.name = "some cache";
  e.paths["linux"] = {path};
  e.kind = "cache";
  e.safety = "regenerable";
  e.if_deleted = "rebuilt";
  return e;
}

// A project with a cleanable node_modules below dir.
void Project(const std::string& dir) {
  WriteFile(dir + "/package-lock.json", "{}");
  WriteFile(dir + "/node_modules/left-pad/index.js", std::string(5000, 'x'));
}

std::vector<paths::Glob> Globs(const std::vector<std::string>& patterns, const std::string& home = "") {
  std::vector<paths::Glob> out;
  for (const std::string& p : patterns) out.push_back(*paths::Glob::Parse(p, home));
  return out;
}

Report ScanWith(const TempDir& tmp, std::vector<paths::Glob> exclude, std::vector<catalog::Entry> defs = {}) {
  Options opt;
  opt.defs = defs.empty() ? std::vector<catalog::Entry>{NodeModules()} : std::move(defs);
  opt.roots = std::vector<std::string>{tmp.Path()};
  opt.exclude = std::move(exclude);
  return scan::Run(opt);
}

const Item* FindItem(const Report& r, const std::string& path) {
  for (const Item& item : r.items)
    if (item.path == path) return &item;
  return nullptr;
}

TEST(ExcludeTest, ExcludedFoldersAreNeitherEnteredNorReported) {
  TempDir tmp;
  Project(tmp / "work/app");
  Project(tmp / "work/keep/old");
  // Ten folders below the excluded one: a walk that entered it would read them.
  for (int i = 0; i < 10; ++i) MakeDirs(tmp / ("work/keep/deep/d" + std::to_string(i)));
  const Report all = ScanWith(tmp, {});
  ASSERT_NE(FindItem(all, tmp / "work/keep/old/node_modules"), nullptr);

  const struct {
    const char* name;
    std::vector<std::string> patterns;
  } cases[] = {
      {"full path", {tmp / "work/keep"}},
      {"name at any depth", {"keep"}},
      {"wildcards", {"/no/such/place/*", tmp.Path() + "/*/k??p"}},
      {"any depth below", {tmp.Path() + "/**/keep"}},
  };
  for (const auto& c : cases) {
    const Report r = ScanWith(tmp, Globs(c.patterns));
    EXPECT_EQ(FindItem(r, tmp / "work/keep/old/node_modules"), nullptr) << c.name;
    EXPECT_NE(FindItem(r, tmp / "work/app/node_modules"), nullptr) << c.name;
    // keep, keep/old, keep/deep and its ten folders are never read, nor
    // are the two folders of the item that sizing would have listed.
    EXPECT_EQ(r.dirs_scanned, all.dirs_scanned - 15) << c.name;
  }
}

TEST(ExcludeTest, KnownLocationsAtOrBelowAnExcludedFolder) {
  TempDir tmp;
  WriteFile(tmp / "dot/cache/tool/blob", "data");
  const std::vector<catalog::Entry> defs = {FixedCache(tmp / "dot/cache/tool"), NodeModules()};
  EXPECT_NE(FindItem(ScanWith(tmp, {}, defs), tmp / "dot/cache/tool"), nullptr);
  for (const std::string& pattern : {tmp / "dot/cache/tool", tmp / "dot/cache", std::string("cache")})
    EXPECT_EQ(FindItem(ScanWith(tmp, Globs({pattern}), defs), tmp / "dot/cache/tool"), nullptr) << pattern;
}

TEST(KeepMarkerTest, KeptFoldersAndWhatHoldsThemAreHeldBack) {
  TempDir tmp;
  Project(tmp / "a");  // below a kept folder
  WriteFile(tmp / "a/.pellarund-keep", "");
  Project(tmp / "b");  // the item's own folder holds the marker
  WriteFile(tmp / "b/node_modules/.pellarund-keep", "");
  Project(tmp / "c");  // a kept folder deep inside the item
  WriteFile(tmp / "c/node_modules/left-pad/.pellarund-keep", "");
  Project(tmp / "d");  // a folder of that name marks nothing
  MakeDirs(tmp / "d/.pellarund-keep");
  WriteFile(tmp / "k/.pellarund-keep", "");
  WriteFile(tmp / "k/cache/blob", "data");  // a known location below a kept folder
  const Report r = ScanWith(tmp, {}, {FixedCache(tmp / "k/cache"), NodeModules()});

  for (const char* held : {"a/node_modules", "b/node_modules", "c/node_modules", "k/cache"}) {
    const Item* item = FindItem(r, tmp / held);
    ASSERT_NE(item, nullptr) << held;
    EXPECT_FALSE(item->cleanable) << held;
    EXPECT_EQ(item->held_back.Str(), kKeptReason) << held;
  }
  const Item* free = FindItem(r, tmp / "d/node_modules");
  ASSERT_NE(free, nullptr);
  EXPECT_TRUE(free->cleanable);
  EXPECT_TRUE(free->held_back.empty());
  EXPECT_TRUE(KeptByMarkerAbove(tmp / "a/node_modules/left-pad"));
  EXPECT_FALSE(KeptByMarkerAbove(tmp / "d/node_modules"));

  // A marker above the folder a scan starts from keeps what it finds too.
  Options opt;
  opt.defs = {NodeModules()};
  opt.roots = std::vector<std::string>{tmp / "a"};
  const Report below = scan::Run(opt);
  ASSERT_EQ(below.items.size(), 1u);
  EXPECT_EQ(below.items[0].held_back.Str(), kKeptReason);
}

TEST(CacheTagTest, OnlyTheRightSignatureMakesAnItem) {
  TempDir tmp;
  const std::string k_signature = "Signature: 8a477f597d28d172789f06886806bc55";
  const struct {
    const char* dir;
    const char* file;
    std::string text;
    bool item;
  } cases[] = {
      {"right", "CACHEDIR.TAG", k_signature + "\n# This file is a cache directory tag.\n", true},
      {"bare", "CACHEDIR.TAG", k_signature, true},
      {"wrong", "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc56\n", false},
      {"short", "CACHEDIR.TAG", k_signature.substr(0, 20), false},
      {"empty", "CACHEDIR.TAG", "", false},
      {"case", "cachedir.tag", k_signature + "\n", false},
  };
  for (const auto& c : cases) {
    WriteFile(tmp / (std::string("p/") + c.dir + "/" + c.file), c.text);
    WriteFile(tmp / (std::string("p/") + c.dir + "/data.bin"), std::string(3000, 'x'));
  }
  const Report r = ScanWith(tmp, {});
  for (const auto& c : cases) {
    const Item* item = FindItem(r, tmp / (std::string("p/") + c.dir));
    ASSERT_EQ(item != nullptr, c.item) << c.dir;
    if (!item) continue;
    EXPECT_EQ(item->id.Str(), "cachedir-tag");
    EXPECT_EQ(item->name.Str(), "Tagged cache folder");
    EXPECT_EQ(item->kind.Str(), "cache");
    EXPECT_TRUE(item->cleanable);
  }
  // Another entry's claim comes first; the root itself is never an item.
  WriteFile(tmp / "CACHEDIR.TAG", k_signature);
  Project(tmp / "q");
  WriteFile(tmp / "q/node_modules/CACHEDIR.TAG", k_signature);
  const Report claimed = ScanWith(tmp, {});
  ASSERT_NE(FindItem(claimed, tmp / "q/node_modules"), nullptr);
  EXPECT_EQ(FindItem(claimed, tmp / "q/node_modules")->id.Str(), "node-modules");
  EXPECT_EQ(FindItem(claimed, tmp.Path()), nullptr);
}

}  // namespace
}  // namespace pel::scan
