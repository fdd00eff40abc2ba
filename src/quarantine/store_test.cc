#include "quarantine/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "base/strings.h"
#include "platform/fs.h"
#include "quarantine/store_fixture_test.h"
#include "tests/testutil.h"

namespace pel::quarantine {
namespace {

namespace fs = std::filesystem;
using pel::testing::ReadFileText;
using pel::testing::TempDir;
using pel::testing::WriteFile;
using namespace std::chrono_literals;

TEST_F(StoreTest, MoveOnDataVolumeListsAndRestores) {
  const std::string victim = tmp / "project/node_modules";
  const auto files = makeTree(victim);
  auto moved = store.Move(victim, "node-modules", 1234);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(std::regex_match(moved->ID, std::regex("node-modules-[0-9]{1,10}")));
  EXPECT_EQ(moved->Dir, pel::testing::Native(store.home() + "/" + moved->ID));
  EXPECT_EQ(moved->OriginalPath, victim);
  EXPECT_EQ(moved->Bytes, 1234);
  EXPECT_FALSE(fs::exists(victim));
  expectTree(moved->Dir + "/payload", files);
  EXPECT_FALSE(fs::exists(data + "/quarantine-roots.txt"));
  EXPECT_FALSE(fs::exists(moved->Dir + "/manifest.json.tmp"));

  const std::string text = ReadFileText(moved->Dir + "/manifest.json");
  const std::string expected = "{\n  \"id\": \"" + moved->ID +
                               "\",\n  \"original_path\": " + nlohmann::json(victim).dump() +
                               ",\n  \"definition_id\": \"node-modules\",\n  \"bytes\": 1234,\n"
                               "  \"quarantined_at\": \"" +
                               FormatUtc(moved->QuarantinedAt) + "\"\n}";
  EXPECT_EQ(text, expected);

  const auto listed = store.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].ID, moved->ID);
  EXPECT_EQ(listed[0].Dir, moved->Dir);
  EXPECT_EQ(listed[0].QuarantinedAt, moved->QuarantinedAt);

  auto restored = store.Restore(moved->ID);
  ASSERT_TRUE(restored) << restored.error().message;
  expectTree(victim, files);
  EXPECT_FALSE(fs::exists(moved->Dir));
  EXPECT_TRUE(store.List().empty());
}

TEST_F(StoreTest, MovesASingleFile) {
  WriteFile(tmp / "tmpdir/old.log", "old");
  auto moved = store.Move(tmp / "tmpdir/old.log", "temp", 3);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(ReadFileText(moved->Dir + "/payload"), "old");
  ASSERT_TRUE(store.Restore(moved->ID));
  EXPECT_EQ(ReadFileText(tmp / "tmpdir/old.log"), "old");
  moved = store.Move(tmp / "tmpdir/old.log", "temp", 3);
  ASSERT_TRUE(moved);
  auto purged = store.PurgeIDs({moved->ID});
  EXPECT_FALSE(purged.error);
  EXPECT_EQ(purged.Count, 1);
  EXPECT_FALSE(fs::exists(moved->Dir));
}

TEST_F(StoreTest, ManifestEscapesMarkupCharactersAndRoundTrips) {
  Manifest m{"x-1", "/a/<b>&c \"q\"", "x", -5, FromUnixNanos(1'700'000'000'123'400'000), ""};
  const std::string text = ManifestJson(m);
  EXPECT_NE(text.find(R"("/a/\u003cb\u003e\u0026c \"q\"")"), std::string::npos) << text;
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\"quarantined_at\": \"2023-11-14T22:13:20.1234Z\""), std::string::npos) << text;
  auto back = ParseManifest(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->OriginalPath, m.OriginalPath);
  EXPECT_EQ(back->Bytes, -5);
  EXPECT_EQ(back->QuarantinedAt, m.QuarantinedAt);
  EXPECT_EQ(ManifestJson(m, false).find('\n'), std::string::npos);
  auto extra = ParseManifest(R"({"id": "a", "original_path": "/x", "later_key": {"n": [1, 2]}})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->ID, "a");
  EXPECT_FALSE(extra->QuarantinedAt.Known());
  for (const char* bytes : {"1.0e40", "1.5", "9223372036854775808", "\"5\""})
    EXPECT_FALSE(ParseManifest(std::string(R"({"id":"a","original_path":"/x","bytes":)") + bytes + "}")) << bytes;
}

// Manifests already on disk were written in exactly this form.
TEST_F(StoreTest, ManifestTextIsPinned) {
  const Manifest m{"x-1", "/a/<b>&\xff\\", "x", 7, FromUnixNanos(1'700'000'000'000'000'000), ""};
  EXPECT_EQ(ManifestJson(m),
            "{\n"
            "  \"id\": \"x-1\",\n"
            "  \"original_path\": \"/a/\\u003cb\\u003e\\u0026\xEF\xBF\xBD\\\\\",\n"
            "  \"definition_id\": \"x\",\n"
            "  \"bytes\": 7,\n"
            "  \"quarantined_at\": \"2023-11-14T22:13:20Z\"\n"
            "}");
  EXPECT_EQ(ManifestJson(m, false),
            "{\"id\":\"x-1\",\"original_path\":\"/a/\\u003cb\\u003e\\u0026\xEF\xBF\xBD\\\\\","
            "\"definition_id\":\"x\",\"bytes\":7,\"quarantined_at\":\"2023-11-14T22:13:20Z\"}");
}

TEST_F(StoreTest, RefusesBadDefinitionIdsAndMissingPaths) {
  WriteFile(tmp / "victim/f", "keep");
  for (const std::string& id :
       std::vector<std::string>{"a/b", "../../escape", "/abs", std::string("nul\0x", 5), "back\\slash"}) {
    auto moved = store.Move(tmp / "victim", id, 0);
    ASSERT_FALSE(moved) << id;
    EXPECT_EQ(moved.error().message, "invalid definition id " + Quote(id));
  }
  EXPECT_EQ(ReadFileText(tmp / "victim/f"), "keep");
  EXPECT_TRUE(!fs::exists(store.home()) || fs::is_empty(store.home()));
  EXPECT_FALSE(fs::exists(tmp / "escape"));

  // JSON cannot carry such a name exactly, and a restore must hit it exactly.
  WriteFile(tmp / "bad\xff/f", "keep");
  auto not_utf8 = store.Move(tmp / "bad\xff", "x", 0);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().message, tmp / "bad\xff couldn't be moved: its path is not valid UTF-8");
  EXPECT_EQ(ReadFileText(tmp / "bad\xff/f"), "keep");

  auto missing = store.Move(tmp / "gone", "x", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotExist);
  EXPECT_NE(missing.error().message.find(tmp / "gone"), std::string::npos);
}

TEST_F(StoreTest, RelativePathsResolveAgainstTheWorkingFolder) {
  WriteFile(tmp / "work/proj/build/out", "o");
  const fs::path before = fs::current_path();
  fs::current_path(tmp / "work");
  auto moved = store.Move("proj/../proj/./build/", "build", 1);
  fs::current_path(before);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->OriginalPath, tmp / "work/proj/build");
}

TEST_F(StoreTest, RestoreNeverOverwritesARecreatedOriginal) {
  const std::string victim = tmp / "proj/.venv";
  const auto files = makeTree(victim);
  auto moved = store.Move(victim, "venv", 1);
  ASSERT_TRUE(moved);
  WriteFile(victim + "/new", "recreated");
  auto restored = store.Restore(moved->ID);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, victim + " already exists; move it away first");
  EXPECT_EQ(ReadFileText(victim + "/new"), "recreated");
  EXPECT_FALSE(fs::exists(victim + "/a.txt"));
  expectTree(moved->Dir + "/payload", files);
  EXPECT_EQ(store.List().size(), 1u);

  // An empty folder or a dangling link counts as something there too.
  fs::remove_all(victim);
  fs::create_directory_symlink(tmp / "nonexistent", victim);
  EXPECT_FALSE(store.Restore(moved->ID));
  EXPECT_TRUE(fs::is_symlink(victim));
}

TEST_F(StoreTest, RestoreRecreatesDeletedParents) {
  const std::string victim = tmp / "a/b/c/cache";
  const auto files = makeTree(victim);
  auto moved = store.Move(victim, "cache", 1);
  ASSERT_TRUE(moved);
  fs::remove_all(tmp / "a");
  auto restored = store.Restore(moved->ID);
  ASSERT_TRUE(restored) << restored.error().message;
  expectTree(victim, files);
}

// Several ids at once: each is restored once, whole, with one result per id
// in the order given, and nothing is left of the restored items; a refusal
// leaves its item as it was.
TEST_F(StoreTest, RestoreOfManyIdsAtOnce) {
  std::vector<std::string> victims, ids;
  std::vector<std::map<std::string, std::string>> trees;
  for (const char* name : {"p1/node_modules", "p2/target", "p3/.venv"}) {
    victims.push_back(tmp / name);
    trees.push_back(makeTree(victims.back()));
    auto moved = store.Move(victims.back(), "x", 1);
    ASSERT_TRUE(moved) << moved.error().message;
    ids.push_back(moved->ID);
  }
  WriteFile(victims[2] + "/new", "recreated");

  const auto results = store.Restore(std::vector<std::string>{ids[0], ids[1], "gone-1", ids[0], ids[2]});
  ASSERT_EQ(results.size(), 5u);
  ASSERT_TRUE(results[0]) << results[0].error().message;
  ASSERT_TRUE(results[1]) << results[1].error().message;
  EXPECT_EQ(results[0]->OriginalPath, victims[0]);
  EXPECT_EQ(results[2].error().message, "gone-1: not in quarantine");
  EXPECT_EQ(results[3].error().message, ids[0] + ": not in quarantine");
  ASSERT_FALSE(results[4]);
  EXPECT_EQ(results[4].error().message, victims[2] + " already exists; move it away first");

  expectTree(victims[0], trees[0]);
  expectTree(victims[1], trees[1]);
  EXPECT_FALSE(fs::exists(results[0]->Dir));
  EXPECT_FALSE(fs::exists(results[1]->Dir));
  const auto left = store.List();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ID, ids[2]);
  expectTree(left[0].Dir + "/payload", trees[2]);
}

// An item without payload: a move that never completed is cleared; what a
// stopped purge left is refused and stays for the next purge to finish.
TEST_F(StoreTest, RestoreOfItemWithoutPayload) {
  const std::string dir = store.home() + "/x-1";
  WriteFile(dir + "/manifest.json", manifestAt("x-1", tmp / "orig", Now(), 1));
  WriteFile(dir + "/purging/half", "half");
  auto restored = store.Restore("x-1");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message,
            "x-1: partly purged when a purge stopped part-way; it can't be restored, only purged");
  EXPECT_EQ(ReadFileText(dir + "/purging/half"), "half");
  EXPECT_FALSE(fs::exists(tmp / "orig"));
  EXPECT_EQ(store.PurgeIDs({"x-1"}).Count, 1);
  EXPECT_FALSE(fs::exists(dir));

  WriteFile(dir + "/manifest.json", manifestAt("x-1", tmp / "orig", Now(), 1));
  restored = store.Restore("x-1");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "x-1: nothing to restore, the original was never moved");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(tmp / "orig"));
}

// An id is looked up as the name of its item folder: anything that is not
// one folder's name, or names a folder whose manifest gives another id, is
// not in quarantine.
TEST_F(StoreTest, UnknownAndMalformedIdsAreNotInQuarantine) {
  WriteFile(tmp / "v/f", "f");
  auto moved = store.Move(tmp / "v", "x", 1);
  ASSERT_TRUE(moved);
  const std::string renamed = handItem("folder-1", manifestAt("manifest-2", tmp / "w", Now(), 1));
  for (const std::string& id :
       std::vector<std::string>{"", ".", "..", "../x", moved->ID + "/..", moved->ID + "/payload",
                                "X" + moved->ID.substr(1), moved->Dir, "manifest-2", "../quarantine/" + moved->ID}) {
    auto restored = store.Restore(id);
    ASSERT_FALSE(restored) << id;
    EXPECT_EQ(restored.error().message, id + ": not in quarantine");
    auto purged = store.PurgeIDs({id});
    EXPECT_EQ(purged.Count, 0);
    EXPECT_FALSE(purged.error);
  }
  EXPECT_EQ(ReadFileText(moved->Dir + "/payload/f"), "f");
  EXPECT_EQ(ReadFileText(renamed + "/payload/file"), "kept");
}

TEST_F(StoreTest, PurgeByAgeAndEverything) {
  const TimePoint now = Now();
  handItem("old-1", manifestAt("old-1", tmp / "o", now - std::chrono::hours(24 * 15), 100));
  handItem("new-1", manifestAt("new-1", tmp / "n", now - std::chrono::hours(24 * 13), 20));
  handItem("zero-1", R"({"id": "zero-1", "original_path": "/z", "bytes": 3})");  // no time: oldest of all

  auto listed = store.List();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].ID, "zero-1");
  EXPECT_EQ(listed[1].ID, "old-1");
  EXPECT_EQ(listed[2].ID, "new-1");

  // An unknown age is never taken for an old one.
  auto aged = store.Purge(std::chrono::hours(24 * 14));
  EXPECT_FALSE(aged.error) << aged.error->message;
  EXPECT_EQ(aged.Count, 1);
  EXPECT_EQ(aged.Bytes, 100);
  EXPECT_FALSE(fs::exists(store.home() + "/old-1"));
  EXPECT_TRUE(fs::exists(store.home() + "/new-1/payload/file"));
  EXPECT_TRUE(fs::exists(store.home() + "/zero-1/payload/file"));

  handItem("old-2", manifestAt("old-2", tmp / "o2", now - std::chrono::hours(24 * 15), 1));
  auto all = store.Purge(0ns);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.Count, 3);
  EXPECT_EQ(all.Bytes, 24);
  EXPECT_TRUE(fs::is_empty(store.home()));

  auto none = store.PurgeIDs({"nothing-here"});
  EXPECT_FALSE(none.error);
  EXPECT_EQ(none.Count, 0);
  EXPECT_EQ(none.Bytes, 0);
}

TEST_F(StoreTest, PurgeIDsRemovesExactlyThoseAndFinishesAStoppedPurge) {
  WriteFile(tmp / "a/f", "a");
  WriteFile(tmp / "b/f", "b");
  auto a = store.Move(tmp / "a", "x", 1);
  auto b = store.Move(tmp / "b", "x", 2);
  ASSERT_TRUE(a && b);
  WriteFile(a->Dir + "/purging/leftover", "from a purge that was killed");
  auto purged = store.PurgeIDs({a->ID, a->ID});
  EXPECT_FALSE(purged.error);
  EXPECT_EQ(purged.Count, 1);
  EXPECT_EQ(purged.Bytes, 1);
  EXPECT_FALSE(fs::exists(a->Dir));
  EXPECT_EQ(ReadFileText(b->Dir + "/payload/f"), "b");
}

// Item folders of a move killed before its manifest was in place hold
// nothing or only the manifest's temporary file; listing (and so purging)
// removes them once they are old, and never removes a payload.
TEST_F(StoreTest, LeftoversOfStoppedMovesAreRemoved) {
  const std::string home = store.home();
  struct Case {
    std::string id;
    std::vector<std::string> files;
    bool old, removed;
  };
  const std::vector<Case> cases{
      {"empty-1", {}, true, true},
      {"temp-2", {"manifest.json.tmp"}, true, true},
      {"young-3", {"manifest.json.tmp"}, false, false},
      {"payload-4", {"manifest.json.tmp", "payload/f"}, true, false},
      {"broken-5", {"manifest.json"}, true, false},
  };
  for (const Case& c : cases) {
    pel::testing::MakeDirs(home + "/" + c.id);
    for (const std::string& f : c.files) WriteFile(home + "/" + c.id + "/" + f, "{");
    if (c.old) pel::testing::SetAge(home + "/" + c.id, 3600);
  }
  EXPECT_TRUE(store.List().empty());
  for (const Case& c : cases) EXPECT_EQ(fs::exists(home + "/" + c.id), !c.removed) << c.id;
  EXPECT_EQ(ReadFileText(home + "/payload-4/payload/f"), "{");
}

TEST_F(StoreTest, RootsFileToleratesLineEndsBlanksAndSpaces) {
  WriteFile(data + "/quarantine-roots.txt",
            "/mnt/a/.pellarund-quarantine\r\n\r\n   \n  /mnt/b/.pellarund-quarantine  \n"
            "relative/line\n/mnt/c/.pellarund-quarantine");
  const std::vector<std::string> expected{store.home(), "/mnt/a/.pellarund-quarantine", "/mnt/b/.pellarund-quarantine",
                                          "/mnt/c/.pellarund-quarantine"};
  EXPECT_EQ(store.Roots(), expected);
  ASSERT_TRUE(store.remember("/mnt/b/.pellarund-quarantine"));
  ASSERT_TRUE(store.remember("/mnt/d/.pellarund-quarantine"));
  // The unterminated last line is ended before the new one is added.
  EXPECT_EQ(store.Roots().back(), "/mnt/d/.pellarund-quarantine");
  EXPECT_EQ(store.Roots().size(), 5u);
  EXPECT_FALSE(store.remember("/mnt/e\n/x"));
}

TEST_F(StoreTest, MissingRootsFileMeansTheHomeQuarantineAlone) {
  EXPECT_EQ(store.Roots(), std::vector<std::string>{pel::testing::Native(data + "/quarantine")});
  EXPECT_EQ(store.home(), pel::testing::Native(data + "/quarantine"));
  EXPECT_TRUE(store.List().empty());
}

// A restore and a purge of one item at once: exactly one of them wins, and
// the other says so honestly.
TEST_F(StoreTest, RestoreRacingPurgeOfOneItem) {
  for (int round = 0; round < 24; ++round) {
    const std::string original = tmp / ("race-" + std::to_string(round));
    WriteFile(original + "/f", "f");
    auto moved = store.Move(original, "x", 1000);
    ASSERT_TRUE(moved) << moved.error().message;
    Result<Manifest> restored = Fail("not run");
    PurgeResult purged;
    {
      std::jthread restorer([&] { restored = store.Restore(moved->ID); });
      std::jthread purger([&] { purged = round % 2 ? store.PurgeIDs({moved->ID}) : store.Purge(0ns); });
    }
    EXPECT_FALSE(purged.error) << purged.error->message;
    if (restored) {
      EXPECT_EQ(purged.Count, 0) << round;
      EXPECT_EQ(purged.Bytes, 0) << round;
      EXPECT_EQ(ReadFileText(original + "/f"), "f");
    } else {
      EXPECT_EQ(restored.error().message, moved->ID + ": not in quarantine");
      EXPECT_EQ(purged.Count, 1) << round;
      EXPECT_EQ(purged.Bytes, 1000) << round;
      EXPECT_FALSE(fs::exists(original));
    }
    EXPECT_FALSE(fs::exists(moved->Dir));
  }
  // Every per-item lock file went with its lock.
  EXPECT_TRUE(fs::is_empty(data + "/locks"));
}

// An item folder whose name is not its manifest's id is listed under the
// folder's name, and that id restores it.
TEST_F(StoreTest, FolderNameIsTheIdThatRestores) {
  const std::string dir = handItem("folder-1", manifestAt("manifest-2", tmp / "w", Now(), 1));
  const auto listed = store.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].ID, "folder-1");
  auto restored = store.Restore(listed[0].ID);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(ReadFileText(tmp / "w/file"), "kept");
  EXPECT_FALSE(fs::exists(dir));
}

// Any year a manifest can write is read: a far-future item is listed, kept
// by the automatic purge, restorable, and purged with everything; an
// unreadable time is an unknown age, never an error. Sizes saturate.
TEST_F(StoreTest, TimesOfAnyYearAndSizesThatWouldOverflow) {
  const std::string tail = R"(, "bytes": 9223372036854775807, "quarantined_at": ")";
  handItem("future-1", R"({"id": "future-1", "original_path": )" + nlohmann::json(tmp / "f1").dump() + tail +
                           R"(2999-06-01T00:00:00Z"})");
  handItem("future-2", R"({"id": "future-2", "original_path": )" + nlohmann::json(tmp / "f2").dump() + tail +
                           R"(9999-12-31T23:59:59.5+01:00"})");
  handItem("ancient-1", R"({"id": "ancient-1", "original_path": )" + nlohmann::json(tmp / "a1").dump() + tail +
                            R"(0001-01-02T00:00:00Z"})");
  handItem("garbled-1",
           R"({"id": "garbled-1", "original_path": )" + nlohmann::json(tmp / "g1").dump() + tail + R"(yesterday"})");
  auto listed = store.List();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].ID, "garbled-1");
  EXPECT_FALSE(listed[0].QuarantinedAt.Known());
  EXPECT_EQ(listed[1].ID, "ancient-1");
  EXPECT_EQ(listed[2].ID, "future-1");
  EXPECT_EQ(listed[3].ID, "future-2");

  auto aged = store.Purge(std::chrono::hours(24 * 14));
  EXPECT_EQ(aged.Count, 1);  // the year-1 item alone
  EXPECT_EQ(aged.Bytes, INT64_MAX);
  ASSERT_TRUE(store.Restore("future-1"));
  EXPECT_EQ(ReadFileText(tmp / "f1/file"), "kept");
  handItem("future-3", R"({"id": "future-3", "original_path": )" + nlohmann::json(tmp / "f3").dump() + tail +
                           R"(2999-01-01T00:00:00Z"})");
  auto all = store.Purge(0ns);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.Count, 3);
  EXPECT_EQ(all.Bytes, INT64_MAX);
  EXPECT_TRUE(store.List().empty());
}

// A batch restore stopped after some renames leaves items whose payload is
// back at its original path: they are cleared, saying so, and a purge of
// such remains frees nothing.
TEST_F(StoreTest, ItemsAlreadyBackAfterAStoppedRestore) {
  WriteFile(tmp / "a/f", "a");
  WriteFile(tmp / "b/f", "b");
  auto a = store.Move(tmp / "a", "x", 10);
  auto b = store.Move(tmp / "b", "x", 20);
  ASSERT_TRUE(a && b);
  // What the stopped restore did: both payloads renamed back, nothing else.
  fs::rename(a->Dir + "/payload", tmp / "a");
  fs::rename(b->Dir + "/payload", tmp / "b");
  auto restored = store.Restore(a->ID);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, a->ID + ": already back at " + tmp / "a" + "; cleared it from the quarantine");
  EXPECT_FALSE(fs::exists(a->Dir));
  auto purged = store.PurgeIDs({b->ID});
  EXPECT_EQ(purged.Count, 1);
  EXPECT_EQ(purged.Bytes, 0);
  EXPECT_FALSE(fs::exists(b->Dir));
  EXPECT_EQ(ReadFileText(tmp / "a/f"), "a");
  EXPECT_EQ(ReadFileText(tmp / "b/f"), "b");
}

}  // namespace
}  // namespace pel::quarantine
