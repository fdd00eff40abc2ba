/*
 * Tests for the quarantine store, which moves a file or folder into an item folder under Home() (a
 * payload plus manifest.json), lists the items, restores them to their original path and purges
 * them by age or by id. Each test uses the StoreTest fixture's temporary folder tmp_, data folder
 * data_ and store store_. Items are made through Move or hand-built with HandItem and ManifestAt.
 * The checks cover the manifest's exact JSON text, id validation, refused restores, leftovers of
 * stopped moves, restores and purges, the roots file, and a restore racing a purge.
 */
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

// A full cycle on the home volume: the id is the definition id plus a dash and 1 to 10 digits. The
// item folder is Home()/id, and the recorded size is the 1234 passed in, not a measured size.
TEST_F(StoreTest, MoveOnDataVolumeListsAndRestores) {
  const std::string victim = tmp_ / "project/node_modules";
  const auto files = MakeTree(victim);
  auto moved = store_.Move(victim, "node-modules", 1234);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(std::regex_match(moved->id, std::regex("node-modules-[0-9]{1,10}")));
  EXPECT_EQ(moved->dir, pel::testing::Native(store_.Home() + "/" + moved->id));
  EXPECT_EQ(moved->original_path, victim);
  EXPECT_EQ(moved->bytes, 1234);
  EXPECT_FALSE(fs::exists(victim));
  ExpectTree(moved->dir + "/payload", files);
  // A move into the home quarantine records no extra root, so no roots file appears.
  EXPECT_FALSE(fs::exists(data_ + "/quarantine-roots.txt"));
  // Only manifest.json may remain; its temporary file must be gone once Move returns.
  EXPECT_FALSE(fs::exists(moved->dir + "/manifest.json.tmp"));

  const std::string text = ReadFileText(moved->dir + "/manifest.json");
  // Two-space indented, keys in fixed order, no trailing newline; the path is escaped the way
  // nlohmann::json::dump escapes it.
  const std::string expected = "{\n  \"id\": \"" + moved->id +
                               "\",\n  \"original_path\": " + nlohmann::json(victim).dump() +
                               ",\n  \"definition_id\": \"node-modules\",\n  \"bytes\": 1234,\n"
                               "  \"quarantined_at\": \"" +
                               FormatUtc(moved->quarantined_at) + "\"\n}";
  EXPECT_EQ(text, expected);

  const auto listed = store_.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, moved->id);
  EXPECT_EQ(listed[0].dir, moved->dir);
  EXPECT_EQ(listed[0].quarantined_at, moved->quarantined_at);

  // A successful restore puts the tree back and deletes the whole item folder, so the store lists
  // nothing afterwards.
  auto restored = store_.Restore(moved->id);
  ASSERT_TRUE(restored) << restored.error().message;
  ExpectTree(victim, files);
  EXPECT_FALSE(fs::exists(moved->dir));
  EXPECT_TRUE(store_.List().empty());
}

// A single file becomes the payload itself rather than a folder holding it.
TEST_F(StoreTest, MovesASingleFile) {
  WriteFile(tmp_ / "tmpdir/old.log", "old");
  auto moved = store_.Move(tmp_ / "tmpdir/old.log", "temp", 3);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(ReadFileText(moved->dir + "/payload"), "old");
  ASSERT_TRUE(store_.Restore(moved->id));
  EXPECT_EQ(ReadFileText(tmp_ / "tmpdir/old.log"), "old");
  // After a restore the same path can be moved again, and PurgeIDs then reports one item removed.
  moved = store_.Move(tmp_ / "tmpdir/old.log", "temp", 3);
  ASSERT_TRUE(moved);
  auto purged = store_.PurgeIDs({moved->id});
  EXPECT_FALSE(purged.error);
  EXPECT_EQ(purged.count, 1);
  EXPECT_FALSE(fs::exists(moved->dir));
}

TEST_F(StoreTest, ManifestEscapesMarkupCharactersAndRoundTrips) {
  // 1'700'000'000'123'400'000 ns has a fraction of 123400000 ns, written as .1234 with trailing
  // zeros dropped. A negative size (-5) is written and read back unchanged.
  Manifest m{"x-1", "/a/<b>&c \"q\"", "x", -5, FromUnixNanos(1'700'000'000'123'400'000), ""};
  const std::string text = ManifestJson(m);
  EXPECT_NE(text.find(R"("/a/\u003cb\u003e\u0026c \"q\"")"), std::string::npos) << text;
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\"quarantined_at\": \"2023-11-14T22:13:20.1234Z\""), std::string::npos) << text;
  auto back = ParseManifest(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->original_path, m.original_path);
  EXPECT_EQ(back->bytes, -5);
  EXPECT_EQ(back->quarantined_at, m.quarantined_at);
  // The second argument false selects the compact form, which has no newlines at all.
  EXPECT_EQ(ManifestJson(m, false).find('\n'), std::string::npos);
  // Unknown keys, even nested ones, are ignored, and a missing quarantined_at reads as an unknown
  // time rather than an error.
  auto extra = ParseManifest(R"({"id": "a", "original_path": "/x", "later_key": {"n": [1, 2]}})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->id, "a");
  EXPECT_FALSE(extra->quarantined_at.Known());
  // bytes must be a JSON integer that fits in int64_t: an exponent, a fraction, 2^63 and a string
  // are each rejected.
  for (const char* bytes : {"1.0e40", "1.5", "9223372036854775808", "\"5\""})
    EXPECT_FALSE(ParseManifest(std::string(R"({"id":"a","original_path":"/x","bytes":)") + bytes + "}")) << bytes;
}

// Manifests already on disk were written in exactly this form.
TEST_F(StoreTest, ManifestTextIsPinned) {
  // The invalid byte \xff comes out as U+FFFD (EF BF BD), and the backslash is doubled.
  const Manifest m{"x-1", "/a/<b>&\xff\\", "x", 7, FromUnixNanos(1'700'000'000'000'000'000), ""};
  EXPECT_EQ(ManifestJson(m),
            "{\n"
            "  \"id\": \"x-1\",\n"
            "  \"original_path\": \"/a/\\u003cb\\u003e\\u0026\xEF\xBF\xBD\\\\\",\n"
            "  \"definition_id\": \"x\",\n"
            "  \"bytes\": 7,\n"
            "  \"quarantined_at\": \"2023-11-14T22:13:20Z\"\n"
            "}");
  // The compact form has the same escapes, with no space after colons or commas.
  EXPECT_EQ(ManifestJson(m, false),
            "{\"id\":\"x-1\",\"original_path\":\"/a/\\u003cb\\u003e\\u0026\xEF\xBF\xBD\\\\\","
            "\"definition_id\":\"x\",\"bytes\":7,\"quarantined_at\":\"2023-11-14T22:13:20Z\"}");
}

// Ids with a slash, a backslash, a parent reference, a leading slash or an embedded NUL are
// refused before anything moves. The NUL id is built with length 5 so the byte survives.
TEST_F(StoreTest, RefusesBadDefinitionIdsAndMissingPaths) {
  WriteFile(tmp_ / "victim/f", "keep");
  for (const std::string& id :
       std::vector<std::string>{"a/b", "../../escape", "/abs", std::string("nul\0x", 5), "back\\slash"}) {
    auto moved = store_.Move(tmp_ / "victim", id, 0);
    ASSERT_FALSE(moved) << id;
    EXPECT_EQ(moved.error().message, "invalid definition id " + Quote(id));
  }
  EXPECT_EQ(ReadFileText(tmp_ / "victim/f"), "keep");
  // A refused id leaves the home quarantine absent or empty and creates nothing outside it.
  EXPECT_TRUE(!fs::exists(store_.Home()) || fs::is_empty(store_.Home()));
  EXPECT_FALSE(fs::exists(tmp_ / "escape"));

  // JSON cannot carry such a name exactly, and a restore must hit it exactly.
  WriteFile(tmp_ / "bad\xff/f", "keep");
  auto not_utf8 = store_.Move(tmp_ / "bad\xff", "x", 0);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().message, tmp_ / "bad\xff couldn't be moved: its path is not valid UTF-8");
  EXPECT_EQ(ReadFileText(tmp_ / "bad\xff/f"), "keep");

  auto missing = store_.Move(tmp_ / "gone", "x", 0);
  ASSERT_FALSE(missing);
  // A missing source is reported with ErrorKind::NotExist and its path in the message.
  EXPECT_EQ(missing.error().kind, ErrorKind::NotExist);
  EXPECT_NE(missing.error().message.find(tmp_ / "gone"), std::string::npos);
}

// "proj/../proj/./build/" is resolved against the working folder and normalised to
// tmp_/work/proj/build, without the trailing slash.
TEST_F(StoreTest, RelativePathsResolveAgainstTheWorkingFolder) {
  WriteFile(tmp_ / "work/proj/build/out", "o");
  const fs::path before = fs::current_path();
  fs::current_path(tmp_ / "work");
  auto moved = store_.Move("proj/../proj/./build/", "build", 1);
  // The working folder is put back before any assertion, so a failure here cannot leave later
  // tests running inside tmp_/work.
  fs::current_path(before);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->original_path, tmp_ / "work/proj/build");
}

// A restore refuses to write over anything now at the original path. The payload stays in the
// item, and the item stays listed.
TEST_F(StoreTest, RestoreNeverOverwritesARecreatedOriginal) {
  const std::string victim = tmp_ / "proj/.venv";
  const auto files = MakeTree(victim);
  auto moved = store_.Move(victim, "venv", 1);
  ASSERT_TRUE(moved);
  WriteFile(victim + "/new", "recreated");
  auto restored = store_.Restore(moved->id);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, victim + " already exists; move it away first");
  EXPECT_EQ(ReadFileText(victim + "/new"), "recreated");
  EXPECT_FALSE(fs::exists(victim + "/a.txt"));
  ExpectTree(moved->dir + "/payload", files);
  EXPECT_EQ(store_.List().size(), 1u);

  // An empty folder or a dangling link counts as something there too.
  fs::remove_all(victim);
  // A symlink to a missing target still counts as present, so the restore is refused and the link
  // is left alone.
  fs::create_directory_symlink(tmp_ / "nonexistent", victim);
  EXPECT_FALSE(store_.Restore(moved->id));
  EXPECT_TRUE(fs::is_symlink(victim));
}

// Every missing ancestor of the original path is created again before the payload goes back.
TEST_F(StoreTest, RestoreRecreatesDeletedParents) {
  const std::string victim = tmp_ / "a/b/c/cache";
  const auto files = MakeTree(victim);
  auto moved = store_.Move(victim, "cache", 1);
  ASSERT_TRUE(moved);
  fs::remove_all(tmp_ / "a");
  auto restored = store_.Restore(moved->id);
  ASSERT_TRUE(restored) << restored.error().message;
  ExpectTree(victim, files);
}

// Several ids at once: each is restored once, whole, with one result per id
// in the order given, and nothing is left of the restored items; a refusal
// leaves its item as it was.
TEST_F(StoreTest, RestoreOfManyIdsAtOnce) {
  std::vector<std::string> victims, ids;
  std::vector<std::map<std::string, std::string>> trees;
  for (const char* name : {"p1/node_modules", "p2/target", "p3/.venv"}) {
    victims.push_back(tmp_ / name);
    trees.push_back(MakeTree(victims.back()));
    auto moved = store_.Move(victims.back(), "x", 1);
    ASSERT_TRUE(moved) << moved.error().message;
    ids.push_back(moved->id);
  }
  WriteFile(victims[2] + "/new", "recreated");

  // Five results for five ids. ids[0] appears twice, and the second is not found because the first
  // restored it. "gone-1" names no item, and ids[2] is refused because its original was recreated.
  const auto results = store_.Restore(std::vector<std::string>{ids[0], ids[1], "gone-1", ids[0], ids[2]});
  ASSERT_EQ(results.size(), 5u);
  ASSERT_TRUE(results[0]) << results[0].error().message;
  ASSERT_TRUE(results[1]) << results[1].error().message;
  EXPECT_EQ(results[0]->original_path, victims[0]);
  EXPECT_EQ(results[2].error().message, "gone-1: not in quarantine");
  EXPECT_EQ(results[3].error().message, ids[0] + ": not in quarantine");
  ASSERT_FALSE(results[4]);
  EXPECT_EQ(results[4].error().message, victims[2] + " already exists; move it away first");

  ExpectTree(victims[0], trees[0]);
  ExpectTree(victims[1], trees[1]);
  // Each successful result carries its item folder, which no longer exists afterwards.
  EXPECT_FALSE(fs::exists(results[0]->dir));
  EXPECT_FALSE(fs::exists(results[1]->dir));
  const auto left = store_.List();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, ids[2]);
  ExpectTree(left[0].dir + "/payload", trees[2]);
}

// An item without payload: a move that never completed is cleared; what a
// stopped purge left is refused and stays for the next purge to finish.
TEST_F(StoreTest, RestoreOfItemWithoutPayload) {
  // The item is hand-built with a manifest but no payload; a purging folder marks a purge that
  // stopped part-way.
  const std::string dir = store_.Home() + "/x-1";
  WriteFile(dir + "/manifest.json", ManifestAt("x-1", tmp_ / "orig", Now(), 1));
  WriteFile(dir + "/purging/half", "half");
  auto restored = store_.Restore("x-1");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message,
            "x-1: partly purged when a purge stopped part-way; it can't be restored, only purged");
  EXPECT_EQ(ReadFileText(dir + "/purging/half"), "half");
  EXPECT_FALSE(fs::exists(tmp_ / "orig"));
  // PurgeIDs finishes such an item: it counts as one item purged, and its folder goes.
  EXPECT_EQ(store_.PurgeIDs({"x-1"}).count, 1);
  EXPECT_FALSE(fs::exists(dir));

  // Here only the manifest exists and there is no purging folder. The restore fails yet deletes
  // the item folder and creates nothing at the original path.
  WriteFile(dir + "/manifest.json", ManifestAt("x-1", tmp_ / "orig", Now(), 1));
  restored = store_.Restore("x-1");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "x-1: nothing to restore, the original was never moved");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(tmp_ / "orig"));
}

// An id is looked up as the name of its item folder: anything that is not
// one folder's name, or names a folder whose manifest gives another id, is
// not in quarantine.
TEST_F(StoreTest, UnknownAndMalformedIdsAreNotInQuarantine) {
  WriteFile(tmp_ / "v/f", "f");
  auto moved = store_.Move(tmp_ / "v", "x", 1);
  ASSERT_TRUE(moved);
  // HandItem returns the item folder; its name, folder-1, differs from the id manifest-2 in its
  // manifest.
  const std::string renamed = HandItem("folder-1", ManifestAt("manifest-2", tmp_ / "w", Now(), 1));
  // Fixture ids start with 'x', so "X" + substr(1) differs only in case. moved->dir is a full
  // path, and manifest-2 is only a manifest id. Each must be rejected.
  for (const std::string& id :
       std::vector<std::string>{"", ".", "..", "../x", moved->id + "/..", moved->id + "/payload",
                                "X" + moved->id.substr(1), moved->dir, "manifest-2", "../quarantine/" + moved->id}) {
    auto restored = store_.Restore(id);
    ASSERT_FALSE(restored) << id;
    EXPECT_EQ(restored.error().message, id + ": not in quarantine");
    // Purging an unknown id is not an error; it removes nothing and counts zero.
    auto purged = store_.PurgeIDs({id});
    EXPECT_EQ(purged.count, 0);
    EXPECT_FALSE(purged.error);
  }
  EXPECT_EQ(ReadFileText(moved->dir + "/payload/f"), "f");
  EXPECT_EQ(ReadFileText(renamed + "/payload/file"), "kept");
}

// With a 14-day cutoff, the 15-day-old item is purged and the 13-day-old one is kept.
TEST_F(StoreTest, PurgeByAgeAndEverything) {
  const TimePoint now = Now();
  HandItem("old-1", ManifestAt("old-1", tmp_ / "o", now - std::chrono::hours(24 * 15), 100));
  HandItem("new-1", ManifestAt("new-1", tmp_ / "n", now - std::chrono::hours(24 * 13), 20));
  // zero-1 has no quarantined_at, so List puts it first, before every dated item.
  HandItem("zero-1", R"({"id": "zero-1", "original_path": "/z", "bytes": 3})");  // no time: oldest of all

  auto listed = store_.List();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "zero-1");
  EXPECT_EQ(listed[1].id, "old-1");
  EXPECT_EQ(listed[2].id, "new-1");

  // An unknown age is never taken for an old one.
  auto aged = store_.Purge(std::chrono::hours(24 * 14));
  EXPECT_FALSE(aged.error) << aged.error->message;
  EXPECT_EQ(aged.count, 1);
  EXPECT_EQ(aged.bytes, 100);
  EXPECT_FALSE(fs::exists(store_.Home() + "/old-1"));
  EXPECT_TRUE(fs::exists(store_.Home() + "/new-1/payload/file"));
  EXPECT_TRUE(fs::exists(store_.Home() + "/zero-1/payload/file"));

  HandItem("old-2", ManifestAt("old-2", tmp_ / "o2", now - std::chrono::hours(24 * 15), 1));
  // Purge(0ns) removes everything left: new-1 (20) + zero-1 (3) + old-2 (1) gives 3 items and 24
  // bytes, the sizes taken from the manifests.
  auto all = store_.Purge(0ns);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.count, 3);
  EXPECT_EQ(all.bytes, 24);
  EXPECT_TRUE(fs::is_empty(store_.Home()));

  auto none = store_.PurgeIDs({"nothing-here"});
  EXPECT_FALSE(none.error);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.bytes, 0);
}

// A repeated id is purged and counted once: 1 item, 1 byte. The purging folder left by a killed
// purge does not block the purge.
TEST_F(StoreTest, PurgeIDsRemovesExactlyThoseAndFinishesAStoppedPurge) {
  WriteFile(tmp_ / "a/f", "a");
  WriteFile(tmp_ / "b/f", "b");
  auto a = store_.Move(tmp_ / "a", "x", 1);
  auto b = store_.Move(tmp_ / "b", "x", 2);
  ASSERT_TRUE(a && b);
  WriteFile(a->dir + "/purging/leftover", "from a purge that was killed");
  auto purged = store_.PurgeIDs({a->id, a->id});
  EXPECT_FALSE(purged.error);
  EXPECT_EQ(purged.count, 1);
  EXPECT_EQ(purged.bytes, 1);
  EXPECT_FALSE(fs::exists(a->dir));
  EXPECT_EQ(ReadFileText(b->dir + "/payload/f"), "b");
}

// Item folders of a move killed before its manifest was in place hold
// nothing or only the manifest's temporary file; listing (and so purging)
// removes them once they are old, and never removes a payload.
TEST_F(StoreTest, LeftoversOfStoppedMovesAreRemoved) {
  // Each case names a folder, the files put in it (each holding just "{"), whether it is aged, and
  // whether listing should remove it.
  const std::string home = store_.Home();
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
    // Only folders marked old are aged by an hour; young-3 keeps its fresh time and so must
    // survive.
    if (c.old) pel::testing::SetAge(home + "/" + c.id, 3600);
  }
  // None of these folders is listed as an item. Listing removes only the aged ones holding nothing
  // or just the temporary manifest; the payload and the unreadable manifest stay.
  EXPECT_TRUE(store_.List().empty());
  for (const Case& c : cases) EXPECT_EQ(fs::exists(home + "/" + c.id), !c.removed) << c.id;
  EXPECT_EQ(ReadFileText(home + "/payload-4/payload/f"), "{");
}

// CRLF endings, blank and space-only lines are skipped, surrounding spaces are trimmed, and the
// relative line is dropped. Home() always comes first in Roots().
TEST_F(StoreTest, RootsFileToleratesLineEndsBlanksAndSpaces) {
  WriteFile(data_ + "/quarantine-roots.txt",
            "/mnt/a/.pellarund-quarantine\r\n\r\n   \n  /mnt/b/.pellarund-quarantine  \n"
            "relative/line\n/mnt/c/.pellarund-quarantine");
  const std::vector<std::string> expected{store_.Home(), "/mnt/a/.pellarund-quarantine", "/mnt/b/.pellarund-quarantine",
                                          "/mnt/c/.pellarund-quarantine"};
  EXPECT_EQ(store_.Roots(), expected);
  // Remembering a root already listed succeeds without adding it again. The count of 5 is Home
  // plus a, b, c and d.
  ASSERT_TRUE(store_.Remember("/mnt/b/.pellarund-quarantine"));
  ASSERT_TRUE(store_.Remember("/mnt/d/.pellarund-quarantine"));
  // The unterminated last line is ended before the new one is added.
  EXPECT_EQ(store_.Roots().back(), "/mnt/d/.pellarund-quarantine");
  EXPECT_EQ(store_.Roots().size(), 5u);
  // A path holding a newline is refused, since it would split into two lines of the roots file.
  EXPECT_FALSE(store_.Remember("/mnt/e\n/x"));
}

TEST_F(StoreTest, MissingRootsFileMeansTheHomeQuarantineAlone) {
  // With no roots file, the only root is data_/quarantine, in native path form.
  EXPECT_EQ(store_.Roots(), std::vector<std::string>{pel::testing::Native(data_ + "/quarantine")});
  EXPECT_EQ(store_.Home(), pel::testing::Native(data_ + "/quarantine"));
  EXPECT_TRUE(store_.List().empty());
}

// A restore and a purge of one item at once: exactly one of them wins, and
// the other says so honestly.
TEST_F(StoreTest, RestoreRacingPurgeOfOneItem) {
  // 24 rounds: odd rounds race Restore against PurgeIDs, even rounds against Purge(0ns), covering
  // both ways a purge finds the item.
  for (int round = 0; round < 24; ++round) {
    const std::string original = tmp_ / ("race-" + std::to_string(round));
    WriteFile(original + "/f", "f");
    auto moved = store_.Move(original, "x", 1000);
    ASSERT_TRUE(moved) << moved.error().message;
    // restored starts as a failure, so a thread that never assigned it cannot pass as a restore.
    Result<Manifest> restored = Fail("not run");
    PurgeResult purged;
    {
      // Both jthreads join when this block ends, so the results are complete before they are
      // checked.
      std::jthread restorer([&] { restored = store_.Restore(moved->id); });
      std::jthread purger([&] { purged = round % 2 ? store_.PurgeIDs({moved->id}) : store_.Purge(0ns); });
    }
    EXPECT_FALSE(purged.error) << purged.error->message;
    // If the restore won, the purge found nothing. If the purge won, it freed the manifest's 1000
    // bytes and the restore reports the id as gone.
    if (restored) {
      EXPECT_EQ(purged.count, 0) << round;
      EXPECT_EQ(purged.bytes, 0) << round;
      EXPECT_EQ(ReadFileText(original + "/f"), "f");
    } else {
      EXPECT_EQ(restored.error().message, moved->id + ": not in quarantine");
      EXPECT_EQ(purged.count, 1) << round;
      EXPECT_EQ(purged.bytes, 1000) << round;
      EXPECT_FALSE(fs::exists(original));
    }
    // Whichever side wins, the item folder is gone.
    EXPECT_FALSE(fs::exists(moved->dir));
  }
  // Every per-item lock file went with its lock.
  EXPECT_TRUE(fs::is_empty(data_ + "/locks"));
}

// An item folder whose name is not its manifest's id is listed under the
// folder's name, and that id restores it.
TEST_F(StoreTest, FolderNameIsTheIdThatRestores) {
  // The folder name folder-1, not the manifest's manifest-2, is the id that List gives and Restore
  // accepts.
  const std::string dir = HandItem("folder-1", ManifestAt("manifest-2", tmp_ / "w", Now(), 1));
  const auto listed = store_.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "folder-1");
  auto restored = store_.Restore(listed[0].id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(ReadFileText(tmp_ / "w/file"), "kept");
  EXPECT_FALSE(fs::exists(dir));
}

// Any year a manifest can write is read: a far-future item is listed, kept
// by the automatic purge, restorable, and purged with everything; an
// unreadable time is an unknown age, never an error. Sizes saturate.
TEST_F(StoreTest, TimesOfAnyYearAndSizesThatWouldOverflow) {
  // Every item claims INT64_MAX bytes, so adding any two sizes would overflow without saturation.
  const std::string tail = R"(, "bytes": 9223372036854775807, "quarantined_at": ")";
  HandItem("future-1", R"({"id": "future-1", "original_path": )" + nlohmann::json(tmp_ / "f1").dump() + tail +
                           R"(2999-06-01T00:00:00Z"})");
  HandItem("future-2", R"({"id": "future-2", "original_path": )" + nlohmann::json(tmp_ / "f2").dump() + tail +
                           R"(9999-12-31T23:59:59.5+01:00"})");
  HandItem("ancient-1", R"({"id": "ancient-1", "original_path": )" + nlohmann::json(tmp_ / "a1").dump() + tail +
                            R"(0001-01-02T00:00:00Z"})");
  HandItem("garbled-1",
           R"({"id": "garbled-1", "original_path": )" + nlohmann::json(tmp_ / "g1").dump() + tail + R"(yesterday"})");
  auto listed = store_.List();
  ASSERT_EQ(listed.size(), 4u);
  // The unreadable time sorts first as unknown. Then come year 1, year 2999 and year 9999, the
  // last given with a +01:00 offset.
  EXPECT_EQ(listed[0].id, "garbled-1");
  EXPECT_FALSE(listed[0].quarantined_at.Known());
  EXPECT_EQ(listed[1].id, "ancient-1");
  EXPECT_EQ(listed[2].id, "future-1");
  EXPECT_EQ(listed[3].id, "future-2");

  // With a 14-day cutoff only year 1 is old. The future items are not, and the unknown time is
  // never taken as old.
  auto aged = store_.Purge(std::chrono::hours(24 * 14));
  EXPECT_EQ(aged.count, 1);  // the year-1 item alone
  EXPECT_EQ(aged.bytes, INT64_MAX);
  ASSERT_TRUE(store_.Restore("future-1"));
  EXPECT_EQ(ReadFileText(tmp_ / "f1/file"), "kept");
  HandItem("future-3", R"({"id": "future-3", "original_path": )" + nlohmann::json(tmp_ / "f3").dump() + tail +
                           R"(2999-01-01T00:00:00Z"})");
  // What remains is garbled-1, future-2 and future-3: three items whose summed sizes are held at
  // INT64_MAX.
  auto all = store_.Purge(0ns);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.count, 3);
  EXPECT_EQ(all.bytes, INT64_MAX);
  EXPECT_TRUE(store_.List().empty());
}

// A batch restore stopped after some renames leaves items whose payload is
// back at its original path: they are cleared, saying so, and a purge of
// such remains frees nothing.
TEST_F(StoreTest, ItemsAlreadyBackAfterAStoppedRestore) {
  WriteFile(tmp_ / "a/f", "a");
  WriteFile(tmp_ / "b/f", "b");
  auto a = store_.Move(tmp_ / "a", "x", 10);
  auto b = store_.Move(tmp_ / "b", "x", 20);
  ASSERT_TRUE(a && b);
  // What the stopped restore did: both payloads renamed back, nothing else.
  fs::rename(a->dir + "/payload", tmp_ / "a");
  fs::rename(b->dir + "/payload", tmp_ / "b");
  auto restored = store_.Restore(a->id);
  ASSERT_FALSE(restored);
  // Restoring an item whose original is back already fails with a message, and deletes the item
  // folder.
  EXPECT_EQ(restored.error().message, a->id + ": already back at " + tmp_ / "a" + "; cleared it from the quarantine");
  EXPECT_FALSE(fs::exists(a->dir));
  // b's manifest says 20 bytes, but its payload is already back, so the purge counts the item and
  // frees 0 bytes.
  auto purged = store_.PurgeIDs({b->id});
  EXPECT_EQ(purged.count, 1);
  EXPECT_EQ(purged.bytes, 0);
  EXPECT_FALSE(fs::exists(b->dir));
  // Neither clearing touched the payloads already back at their original paths.
  EXPECT_EQ(ReadFileText(tmp_ / "a/f"), "a");
  EXPECT_EQ(ReadFileText(tmp_ / "b/f"), "b");
}

}  // namespace
}  // namespace pel::quarantine
