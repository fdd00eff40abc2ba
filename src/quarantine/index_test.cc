#include "quarantine/index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "quarantine/store.h"
#include "tests/testutil.h"

namespace pel::quarantine {
namespace {

namespace fs = std::filesystem;
using pel::testing::ReadFileText;
using pel::testing::TempDir;
using pel::testing::WriteFile;
using namespace std::chrono_literals;

class IndexTest : public ::testing::Test {
 public:
  TempDir tmp;
  std::string data = tmp / "data/pellarund";
  Store store{data};

  std::string MoveOne(const std::string& name) {
    const std::string victim = tmp / ("home/" + name);
    WriteFile(victim + "/f", name);
    auto m = store.Move(victim, "npm-cache", 10);
    EXPECT_TRUE(m) << m.error().message;
    return m ? m->id : "";
  }

  // An item as a killed process, an older version or the user leaves it:
  // written straight to disk, never through the store.
  std::string HandItem(const std::string& id, TimePoint when) {
    const std::string dir = store.Home() + "/" + id;
    WriteFile(dir + "/payload/file", "kept");
    WriteFile(dir + "/manifest.json", ManifestJson(Manifest{id, tmp / ("home/" + id), "npm-cache", 7, when, ""}));
    return dir;
  }

  // The store's index, counting every manifest it reads from disk.
  Index CountingIndex(int& reads) const {
    return Index(data, [&reads](const std::string& dir) -> std::optional<Manifest> {
      ++reads;
      auto m = ParseManifest(ReadFileText(dir + "/manifest.json"));
      if (!m) return std::nullopt;
      m->dir = dir;
      return *m;
    });
  }

  std::set<std::string> ListedIds() {
    std::set<std::string> ids;
    for (const Manifest& m : store.List()) ids.insert(m.id);
    return ids;
  }

  // What the manifests on disk say, read without the index.
  std::set<std::string> IdsOnDisk() {
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator(store.Home()))
      if (entry.is_directory() && fs::exists(entry.path() / "manifest.json") &&
          ParseManifest(ReadFileText((entry.path() / "manifest.json").string())))
        ids.insert(entry.path().filename().string());
    return ids;
  }
};

// Whatever happens to the index or the quarantine folder behind the store's
// back, the listing is what the manifests say.
TEST_F(IndexTest, ListingFollowsTheManifestsWhateverHappenedToTheIndex) {
  struct Case {
    const char* name;
    std::function<void(IndexTest&, const std::string& kept)> change;
  };
  const std::vector<Case> cases{
      {"record removed", [](IndexTest& t, auto&) { fs::remove(t.data + "/quarantine-index.json"); }},
      {"snapshot removed", [](IndexTest& t, auto&) { fs::remove(t.data + "/quarantine-index.jsonl"); }},
      {"record damaged", [](IndexTest& t, auto&) { WriteFile(t.data + "/quarantine-index.json", "{\"format\":1,"); }},
      {"snapshot cut short",
       [](IndexTest& t, auto&) {
         const std::string text = ReadFileText(t.data + "/quarantine-index.jsonl");
         WriteFile(t.data + "/quarantine-index.jsonl", text.substr(0, text.size() / 2));
       }},
      {"snapshot of another generation",
       [](IndexTest& t, auto&) {
         const std::string snapshot = ReadFileText(t.data + "/quarantine-index.jsonl");
         t.MoveOne("later");
         t.store.List();
         WriteFile(t.data + "/quarantine-index.jsonl", snapshot);
       }},
      {"item added by hand", [](IndexTest& t, auto&) { t.HandItem("npm-cache-77", Now()); }},
      {"item folder removed by hand",
       [](IndexTest& t, const std::string& kept) { fs::remove_all(t.store.Home() + "/" + kept); }},
      {"item replaced by hand in one step",
       [](IndexTest& t, const std::string& kept) {
         fs::remove_all(t.store.Home() + "/" + kept);
         t.HandItem("npm-cache-78", Now());
       }},
      {"quarantine folder replaced",
       [](IndexTest& t, auto&) {
         fs::rename(t.store.Home(), t.tmp / "old-quarantine");
         fs::create_directories(t.store.Home());
         t.HandItem("npm-cache-79", Now());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "data");
    fs::remove_all(tmp / "home");
    fs::remove_all(tmp / "old-quarantine");
    MoveOne("a");
    const std::string kept = MoveOne("b");
    ASSERT_EQ(ListedIds().size(), 2u);  // the index is built
    c.change(*this, kept);
    EXPECT_EQ(ListedIds(), IdsOnDisk());
    EXPECT_EQ(ListedIds(), IdsOnDisk()) << "the second read, through the rebuilt index";
  }
}

TEST_F(IndexTest, KeptInStepByMovesRestoresAndPurges) {
  std::vector<std::string> ids;
  for (const char* name : {"a", "b", "c", "d"}) ids.push_back(MoveOne(name));
  EXPECT_EQ(ListedIds(), IdsOnDisk());
  ASSERT_TRUE(store.Restore(ids[0]));
  EXPECT_EQ(ListedIds(), IdsOnDisk());
  EXPECT_EQ(store.PurgeIDs({ids[1]}).count, 1);
  EXPECT_EQ(ListedIds(), IdsOnDisk());
  ids.push_back(MoveOne("e"));
  EXPECT_EQ(ListedIds(), (std::set<std::string>{ids[2], ids[3], ids[4]}));
  EXPECT_EQ(ListedIds(), IdsOnDisk());
}

// More changes than the record carries fold into a new snapshot.
TEST_F(IndexTest, ManyChangesFoldIntoTheSnapshot) {
  std::set<std::string> ids;
  for (int i = 0; i < 150; ++i) ids.insert(MoveOne("p" + std::to_string(i)));
  EXPECT_EQ(store.Purge(14 * 24h).count, 0);
  EXPECT_EQ(ListedIds(), ids);
  EXPECT_LT(ReadFileText(data + "/quarantine-index.json").size(), 4096u) << "the changes went to the snapshot";
  EXPECT_EQ(ListedIds(), ids);
}

// The automatic purge trusts the index to say what may be old, and the
// manifest, read again under the item's lock, to say what is.
TEST_F(IndexTest, AutomaticPurgeNeverRemovesAnItemEarly) {
  const std::string fresh = MoveOne("fresh");
  const std::string dir = HandItem("npm-cache-1", Now() - 20 * 24h);
  ASSERT_EQ(ListedIds().size(), 2u);
  // The old item's manifest now says it came today: the index still holds
  // the old time, as it would after an edit the folder's stamp cannot show.
  WriteFile(dir + "/manifest.json",
            ManifestJson(Manifest{"npm-cache-1", tmp / "home/x", "npm-cache", 7, Instant(Now()), ""}));
  EXPECT_EQ(store.Purge(14 * 24h).count, 0);
  EXPECT_TRUE(fs::exists(dir + "/payload/file"));

  HandItem("npm-cache-2", Now() - 15 * 24h);
  const PurgeResult purged = store.Purge(14 * 24h);
  EXPECT_EQ(purged.count, 1);
  EXPECT_EQ(ListedIds(), (std::set<std::string>{fresh, "npm-cache-1"}));
}

// A stamp taken within the clock's step of the change it saw makes the next
// pass list the folder's names; once they match and the step has passed,
// the stamp is taken again and later passes trust it without any listing.
// Here the folder's change time is set an hour back and the record's stamp
// says it was taken a second after it, as when a command ran right after
// the items were quarantined.
TEST_F(IndexTest, AFreshStampIsTakenAgainOnceItsStepHasPassed) {
  const std::set<std::string> ids{MoveOne("a"), MoveOne("b")};
  ASSERT_EQ(ListedIds(), ids);
  const int64_t then = UnixNanos(Now()) / 1'000'000'000 - 3600;
  ASSERT_TRUE(pel::testing::SetModified(store.Home(), then));
  const std::string record_path = data + "/quarantine-index.json";
  auto record = nlohmann::json::parse(ReadFileText(record_path));
  ASSERT_EQ(record["stamps"].size(), 1u);
  auto& stamp = record["stamps"][0];
  stamp["mtime"] = then * 1'000'000'000;
  stamp["taken"] = stamp["mtime"].get<int64_t>() + 1'000'000'000;
  WriteFile(record_path, record.dump());

  int reads = 0;
  const Index index = CountingIndex(reads);
  const Instant cutoff(Now() - 14 * 24h);
  EXPECT_TRUE(index.ItemsUpTo({store.Home()}, cutoff).empty());
  EXPECT_EQ(reads, 0) << "the names matched: nothing was rebuilt";
  const auto retaken = nlohmann::json::parse(ReadFileText(record_path))["stamps"][0];
  EXPECT_EQ(retaken["mtime"], stamp["mtime"]);
  EXPECT_GE(retaken["taken"].get<int64_t>() - retaken["mtime"].get<int64_t>(), 3'000'000'000);

  // A pass that listed the names would need the snapshot, find it damaged
  // and rebuild from the manifests; a trusted stamp needs neither.
  const std::string snapshot = data + "/quarantine-index.jsonl";
  WriteFile(snapshot, "damaged");
  EXPECT_TRUE(index.ItemsUpTo({store.Home()}, cutoff).empty());
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(ReadFileText(snapshot), "damaged");
  // The full listing reads the snapshot and rebuilds it.
  EXPECT_EQ(index.Items({store.Home()}).size(), 2u);
  EXPECT_EQ(reads, 2);
}

// Index files already on disk were written by a document tree's dump (keys
// in name order, compact, markup as it is): the record and the snapshot's
// head and folder lines keep those bytes, and a record read back is used,
// not rebuilt from the manifests.
TEST_F(IndexTest, IndexFilesKeepTheirTextAndAreUsed) {
  const std::string gone = MoveOne("gone");
  MoveOne("c");
  ASSERT_EQ(ListedIds().size(), 2u);
  ASSERT_TRUE(store.Restore(gone));
#ifdef _WIN32
  // Windows names hold neither <, > nor ".
  const std::string odd = "a&b 'q'", unescaped = "a&b";
#else
  const std::string odd = "<a&b> \"q\"", unescaped = "<a&b>";
#endif
  MoveOne(odd);
  ASSERT_EQ(ListedIds().size(), 2u);

  const std::string record = ReadFileText(data + "/quarantine-index.json");
  EXPECT_EQ(record, nlohmann::json::parse(record).dump());
  EXPECT_NE(record.find(unescaped), std::string::npos) << record;
  std::istringstream snapshot(ReadFileText(data + "/quarantine-index.jsonl"));
  for (std::string line; std::getline(snapshot, line);) {
    auto manifest = ParseManifest(line);
    EXPECT_EQ(line, manifest ? ManifestJson(*manifest, false) : nlohmann::json::parse(line).dump());
  }

  int reads = 0;
  const Index index = CountingIndex(reads);
  EXPECT_EQ(index.Items({store.Home()}).size(), 2u);
  EXPECT_EQ(reads, 0) << "the index was rebuilt: " << record;
}

// The version a listing gives stands for its items: whatever another store
// or the user changes, a listing made while the version is unchanged
// returns what the versioned one did. The quarantine folder's change time
// is set back first, so that its stamp is trusted and the version is given
// at all (within the clock's step it never is).
TEST_F(IndexTest, AListingsVersionChangesWithAnythingTheListingWouldShow) {
  struct Case {
    const char* name;
    std::function<void(IndexTest&, const std::string& kept)> change;
    bool shown;  // the listing shows the change
  };
  const std::vector<Case> cases{
      {"nothing", [](IndexTest&, auto&) {}, false},
      {"moved by another store", [](IndexTest& t, auto&) { Store(t.data).Move(t.tmp / "home/c", "npm-cache", 1); },
       true},
      {"restored by another store", [](IndexTest& t, const std::string& kept) { Store(t.data).Restore(kept); }, true},
      {"purged by another store", [](IndexTest& t, const std::string& kept) { Store(t.data).PurgeIDs({kept}); }, true},
      {"item added by hand", [](IndexTest& t, auto&) { t.HandItem("npm-cache-77", Now()); }, true},
      {"item folder removed by hand",
       [](IndexTest& t, const std::string& kept) { fs::remove_all(t.store.Home() + "/" + kept); }, true},
      {"quarantine folder replaced",
       [](IndexTest& t, auto&) {
         fs::rename(t.store.Home(), t.tmp / "old-quarantine");
         fs::create_directories(t.store.Home());
         t.HandItem("npm-cache-79", Now());
       },
       true},
      {"record removed", [](IndexTest& t, auto&) { fs::remove(t.data + "/quarantine-index.json"); }, false},
      {"snapshot damaged", [](IndexTest& t, auto&) { WriteFile(t.data + "/quarantine-index.jsonl", "damaged"); },
       false},
      {"snapshot of another generation",
       [](IndexTest& t, auto&) {
         const std::string snapshot = ReadFileText(t.data + "/quarantine-index.jsonl");
         fs::remove(t.data + "/quarantine-index.jsonl");
         WriteFile(t.data + "/quarantine-index.jsonl",
                   "{\"generation\":0}\n" + snapshot.substr(snapshot.find('\n') + 1));
       },
       false},
      {"another volume's quarantine listed",
       [](IndexTest& t, auto&) {
         fs::create_directories(t.tmp / "volume/.pellarund-quarantine");
         ASSERT_TRUE(t.store.Remember(t.tmp / "volume/.pellarund-quarantine"));
       },
       false},
  };
  const auto texts = [](const std::vector<Manifest>& items) {
    std::vector<std::string> out;
    for (const Manifest& m : items) out.push_back(m.dir + " " + ManifestJson(m, false));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "data");
    fs::remove_all(tmp / "home");
    fs::remove_all(tmp / "old-quarantine");
    fs::remove_all(tmp / "volume");
    WriteFile(tmp / "home/c/f", "c");
    MoveOne("a");
    const std::string kept = MoveOne("b");
    EXPECT_EQ(store.VersionedList().version, "") << "within the clock's step the names are read";
    ASSERT_TRUE(pel::testing::SetModified(store.Home(), UnixNanos(Now()) / 1'000'000'000 - 3600));
    EXPECT_EQ(store.VersionedList().version, "") << "a changed stamp rebuilds the index";
    const Store::Listing before = store.VersionedList();
    ASSERT_NE(before.version, "");
    ASSERT_EQ(store.ListVersion(), before.version);

    c.change(*this, kept);
    const std::string now = store.ListVersion();
    const std::vector<Manifest> after = store.List();
    EXPECT_EQ(texts(after) != texts(before.items), c.shown);
    if (now == before.version) EXPECT_EQ(texts(after), texts(before.items));
    if (std::string_view(c.name) != "nothing") EXPECT_NE(now, before.version);
    EXPECT_EQ(ListedIds(), IdsOnDisk());
  }
}

// Where the index's lock cannot be had (here its name is taken by a
// folder), no index is kept: the listing and the purge read the manifests
// as they always did.
TEST_F(IndexTest, WithoutItsLockEveryManifestIsRead) {
  const std::string id = MoveOne("a");
  fs::remove(data + "/quarantine-index.lock");
  fs::create_directory(data + "/quarantine-index.lock");
  HandItem("npm-cache-5", Now() - 20 * 24h);
  const std::string later = MoveOne("b");
  EXPECT_EQ(ListedIds(), IdsOnDisk());
  EXPECT_EQ(store.Purge(14 * 24h).count, 1);
  EXPECT_EQ(ListedIds(), (std::set<std::string>{id, later}));
  fs::remove(data + "/quarantine-index.lock");
  EXPECT_EQ(ListedIds(), (std::set<std::string>{id, later}));
}

}  // namespace
}  // namespace pel::quarantine
