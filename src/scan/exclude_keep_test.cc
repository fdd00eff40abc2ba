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

catalog::Entry nodeModules() {
  catalog::Entry e;
  e.ID = "node-modules";
  e.Name = "node_modules";
  e.Pattern = catalog::Pattern{"node_modules", {"package-lock.json"}};
  e.Kind = "dependencies";
  e.Safety = "redownloadable";
  e.IfDeleted = "reinstalled";
  return e;
}

catalog::Entry fixedCache(const std::string& path) {
  catalog::Entry e;
  e.ID = "some-cache";
  e.Name = "some cache";
  e.Paths["linux"] = {path};
  e.Kind = "cache";
  e.Safety = "regenerable";
  e.IfDeleted = "rebuilt";
  return e;
}

// A project with a cleanable node_modules below dir.
void project(const std::string& dir) {
  WriteFile(dir + "/package-lock.json", "{}");
  WriteFile(dir + "/node_modules/left-pad/index.js", std::string(5000, 'x'));
}

std::vector<paths::Glob> globs(const std::vector<std::string>& patterns, const std::string& home = "") {
  std::vector<paths::Glob> out;
  for (const std::string& p : patterns) out.push_back(*paths::Glob::Parse(p, home));
  return out;
}

Result scanWith(const TempDir& tmp, std::vector<paths::Glob> exclude, std::vector<catalog::Entry> defs = {}) {
  Options opt;
  opt.Defs = defs.empty() ? std::vector<catalog::Entry>{nodeModules()} : std::move(defs);
  opt.Roots = std::vector<std::string>{tmp.path()};
  opt.Exclude = std::move(exclude);
  return scan::Run(opt);
}

const Item* findItem(const Result& r, const std::string& path) {
  for (const Item& item : r.Items)
    if (item.Path == path) return &item;
  return nullptr;
}

TEST(ExcludeTest, ExcludedFoldersAreNeitherEnteredNorReported) {
  TempDir tmp;
  project(tmp / "work/app");
  project(tmp / "work/keep/old");
  // Ten folders below the excluded one: a walk that entered it would read them.
  for (int i = 0; i < 10; ++i) MakeDirs(tmp / ("work/keep/deep/d" + std::to_string(i)));
  const Result all = scanWith(tmp, {});
  ASSERT_NE(findItem(all, tmp / "work/keep/old/node_modules"), nullptr);

  const struct {
    const char* name;
    std::vector<std::string> patterns;
  } cases[] = {
      {"full path", {tmp / "work/keep"}},
      {"name at any depth", {"keep"}},
      {"wildcards", {"/no/such/place/*", tmp.path() + "/*/k??p"}},
      {"any depth below", {tmp.path() + "/**/keep"}},
  };
  for (const auto& c : cases) {
    const Result r = scanWith(tmp, globs(c.patterns));
    EXPECT_EQ(findItem(r, tmp / "work/keep/old/node_modules"), nullptr) << c.name;
    EXPECT_NE(findItem(r, tmp / "work/app/node_modules"), nullptr) << c.name;
    // keep, keep/old, keep/deep and its ten folders are never read, nor
    // are the two folders of the item that sizing would have listed.
    EXPECT_EQ(r.DirsScanned, all.DirsScanned - 15) << c.name;
  }
}

TEST(ExcludeTest, KnownLocationsAtOrBelowAnExcludedFolder) {
  TempDir tmp;
  WriteFile(tmp / "dot/cache/tool/blob", "data");
  const std::vector<catalog::Entry> defs = {fixedCache(tmp / "dot/cache/tool"), nodeModules()};
  EXPECT_NE(findItem(scanWith(tmp, {}, defs), tmp / "dot/cache/tool"), nullptr);
  for (const std::string& pattern : {tmp / "dot/cache/tool", tmp / "dot/cache", std::string("cache")})
    EXPECT_EQ(findItem(scanWith(tmp, globs({pattern}), defs), tmp / "dot/cache/tool"), nullptr) << pattern;
}

TEST(KeepMarkerTest, KeptFoldersAndWhatHoldsThemAreHeldBack) {
  TempDir tmp;
  project(tmp / "a");  // below a kept folder
  WriteFile(tmp / "a/.pellarund-keep", "");
  project(tmp / "b");  // the item's own folder holds the marker
  WriteFile(tmp / "b/node_modules/.pellarund-keep", "");
  project(tmp / "c");  // a kept folder deep inside the item
  WriteFile(tmp / "c/node_modules/left-pad/.pellarund-keep", "");
  project(tmp / "d");  // a folder of that name marks nothing
  MakeDirs(tmp / "d/.pellarund-keep");
  WriteFile(tmp / "k/.pellarund-keep", "");
  WriteFile(tmp / "k/cache/blob", "data");  // a known location below a kept folder
  const Result r = scanWith(tmp, {}, {fixedCache(tmp / "k/cache"), nodeModules()});

  for (const char* held : {"a/node_modules", "b/node_modules", "c/node_modules", "k/cache"}) {
    const Item* item = findItem(r, tmp / held);
    ASSERT_NE(item, nullptr) << held;
    EXPECT_FALSE(item->Cleanable) << held;
    EXPECT_EQ(item->HeldBack.str(), kKeptReason) << held;
  }
  const Item* free = findItem(r, tmp / "d/node_modules");
  ASSERT_NE(free, nullptr);
  EXPECT_TRUE(free->Cleanable);
  EXPECT_TRUE(free->HeldBack.empty());
  EXPECT_TRUE(KeptByMarkerAbove(tmp / "a/node_modules/left-pad"));
  EXPECT_FALSE(KeptByMarkerAbove(tmp / "d/node_modules"));

  // A marker above the folder a scan starts from keeps what it finds too.
  Options opt;
  opt.Defs = {nodeModules()};
  opt.Roots = std::vector<std::string>{tmp / "a"};
  const Result below = scan::Run(opt);
  ASSERT_EQ(below.Items.size(), 1u);
  EXPECT_EQ(below.Items[0].HeldBack.str(), kKeptReason);
}

TEST(CacheTagTest, OnlyTheRightSignatureMakesAnItem) {
  TempDir tmp;
  const std::string kSignature = "Signature: 8a477f597d28d172789f06886806bc55";
  const struct {
    const char* dir;
    const char* file;
    std::string text;
    bool item;
  } cases[] = {
      {"right", "CACHEDIR.TAG", kSignature + "\n# This file is a cache directory tag.\n", true},
      {"bare", "CACHEDIR.TAG", kSignature, true},
      {"wrong", "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc56\n", false},
      {"short", "CACHEDIR.TAG", kSignature.substr(0, 20), false},
      {"empty", "CACHEDIR.TAG", "", false},
      {"case", "cachedir.tag", kSignature + "\n", false},
  };
  for (const auto& c : cases) {
    WriteFile(tmp / (std::string("p/") + c.dir + "/" + c.file), c.text);
    WriteFile(tmp / (std::string("p/") + c.dir + "/data.bin"), std::string(3000, 'x'));
  }
  const Result r = scanWith(tmp, {});
  for (const auto& c : cases) {
    const Item* item = findItem(r, tmp / (std::string("p/") + c.dir));
    ASSERT_EQ(item != nullptr, c.item) << c.dir;
    if (!item) continue;
    EXPECT_EQ(item->ID.str(), "cachedir-tag");
    EXPECT_EQ(item->Name.str(), "Tagged cache folder");
    EXPECT_EQ(item->Kind.str(), "cache");
    EXPECT_TRUE(item->Cleanable);
  }
  // Another entry's claim comes first; the root itself is never an item.
  WriteFile(tmp / "CACHEDIR.TAG", kSignature);
  project(tmp / "q");
  WriteFile(tmp / "q/node_modules/CACHEDIR.TAG", kSignature);
  const Result claimed = scanWith(tmp, {});
  ASSERT_NE(findItem(claimed, tmp / "q/node_modules"), nullptr);
  EXPECT_EQ(findItem(claimed, tmp / "q/node_modules")->ID.str(), "node-modules");
  EXPECT_EQ(findItem(claimed, tmp.path()), nullptr);
}

}  // namespace
}  // namespace pel::scan
