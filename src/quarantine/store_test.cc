#include "quarantine/store.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "base/strings.h"
#include "platform/fs.h"
#include "tests/testutil.h"

namespace pel::quarantine {
namespace {

namespace fs = std::filesystem;
using pel::testing::ReadFileText;
using pel::testing::TempDir;
using pel::testing::WriteFile;
using namespace std::chrono_literals;

class StoreTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string data = tmp / "data/pellarund";
  Store store{data};

  // A small tree with a few files, returned as relative path -> content.
  std::map<std::string, std::string> makeTree(const std::string& root) {
    std::map<std::string, std::string> files{
        {"a.txt", "alpha"}, {"sub/b.bin", std::string(5000, 'b')}, {"sub/deeper/c", "gamma"}};
    for (const auto& [rel, content] : files) WriteFile(root + "/" + rel, content);
    return files;
  }

  static void expectTree(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& [rel, content] : files) EXPECT_EQ(ReadFileText(root + "/" + rel), content) << root << "/" << rel;
  }

  // An item written by hand, as an older version or a damaged disk leaves it.
  std::string handItem(const std::string& id, const std::string& manifest_text) {
    const std::string dir = store.home() + "/" + id;
    WriteFile(dir + "/payload/file", "kept");
    WriteFile(dir + "/manifest.json", manifest_text);
    return dir;
  }

  std::string manifestAt(const std::string& id, const std::string& original, TimePoint when, int64_t bytes) {
    Manifest m{id, original, "npm-cache", bytes, when, ""};
    return ManifestJson(m);
  }
};

TEST_F(StoreTest, MoveOnDataVolumeListsAndRestores) {
  const std::string victim = tmp / "project/node_modules";
  const auto files = makeTree(victim);
  auto moved = store.Move(victim, "node-modules", 1234);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(std::regex_match(moved->ID, std::regex("node-modules-[0-9]{1,10}")));
  EXPECT_EQ(moved->Dir, store.home() + "/" + moved->ID);
  EXPECT_EQ(moved->OriginalPath, victim);
  EXPECT_EQ(moved->Bytes, 1234);
  EXPECT_FALSE(fs::exists(victim));
  expectTree(moved->Dir + "/payload", files);
  EXPECT_FALSE(fs::exists(data + "/quarantine-roots.txt"));
  EXPECT_FALSE(fs::exists(moved->Dir + "/manifest.json.tmp"));

  const std::string text = ReadFileText(moved->Dir + "/manifest.json");
  const std::string expected = "{\n  \"id\": \"" + moved->ID + "\",\n  \"original_path\": \"" + victim +
                               "\",\n  \"definition_id\": \"node-modules\",\n  \"bytes\": 1234,\n"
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

// Read-only folders, and folders without any permission (mode 000), that
// belong to the user are opened up and purged by the user.
TEST_F(StoreTest, PurgeOpensUpFoldersOfTheUser) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the purge as another user";
  WriteFile(tmp / "gomod/pkg@v1/sub/file.go", "package x");
  WriteFile(tmp / "gomod/pkg@v1/closed/inner/secret", "s");
  auto moved = store.Move(tmp / "gomod", "go-mod", 9);
  ASSERT_TRUE(moved);
  for (const auto& entry : fs::recursive_directory_iterator(data)) chown(entry.path().c_str(), 65534, 65534);
  chown(data.c_str(), 65534, 65534);
  chmod((moved->Dir + "/payload/pkg@v1/closed/inner").c_str(), 0);
  chmod((moved->Dir + "/payload/pkg@v1/closed").c_str(), 0);
  chmod((moved->Dir + "/payload/pkg@v1/sub").c_str(), 0555);
  chmod((moved->Dir + "/payload/pkg@v1").c_str(), 0555);
  const int status = pel::testing::RunUnprivileged([&] {
    auto purged = store.PurgeIDs({moved->ID});
    return purged.Count == 1 && !purged.error ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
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

TEST_F(StoreTest, SecondVolumeGetsItsOwnQuarantineRememberedOnce) {
  const std::string mnt = tmp / "usb";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount mount(mnt);
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused; cannot build a second volume";
  const auto files = makeTree(mnt + "/proj/target");
  WriteFile(mnt + "/proj/cache/x", "x");

  auto first = store.Move(mnt + "/proj/target", "cargo-target", 10);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->Dir, mnt + "/.pellarund-quarantine/" + first->ID);
  expectTree(first->Dir + "/payload", files);
  EXPECT_EQ(ReadFileText(data + "/quarantine-roots.txt"), mnt + "/.pellarund-quarantine\n");

  auto second = store.Move(mnt + "/proj/cache", "cache", 1);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(ReadFileText(data + "/quarantine-roots.txt"), mnt + "/.pellarund-quarantine\n");
  EXPECT_EQ(store.Roots(), (std::vector<std::string>{store.home(), mnt + "/.pellarund-quarantine"}));
  EXPECT_EQ(store.List().size(), 2u);

  // The other volume's quarantine is one of the program's own folders now.
  WriteFile(mnt + "/.pellarund-quarantine/stray/f", "f");
  auto inside = store.Move(mnt + "/.pellarund-quarantine/stray", "x", 0);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message, mnt + "/.pellarund-quarantine/stray is inside Pellarund's own folders");

  ASSERT_TRUE(store.Restore(first->ID));
  expectTree(mnt + "/proj/target", files);
  auto purged = store.PurgeIDs({second->ID});
  EXPECT_FALSE(purged.error);
  EXPECT_EQ(purged.Count, 1);
  EXPECT_TRUE(fs::is_directory(mnt + "/.pellarund-quarantine"));  // emptied, kept
}

TEST_F(StoreTest, RefusesLinksMountPointsAndOwnFolders) {
  WriteFile(tmp / "real/f", "keep");
  ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
  WriteFile(store.home() + "/old-1/manifest.json", "{}");
  WriteFile(data + "/last-scan.json", "{}");
  struct Case {
    std::string path, message;
  };
  std::vector<Case> cases{
      {tmp / "link", tmp / "link is a link or junction; not moving it"},
      {data, data + " contains Pellarund's own folders; not moving it"},
      {tmp / "data", tmp / "data contains Pellarund's own folders; not moving it"},
      {"/", "/ contains Pellarund's own folders; not moving it"},
      {store.home(), store.home() + " is inside Pellarund's own folders"},
      {store.home() + "/old-1", store.home() + "/old-1 is inside Pellarund's own folders"},
      {data + "/last-scan.json", data + "/last-scan.json is inside Pellarund's own folders"},
      {tmp / "real/../data/./pellarund//quarantine/", store.home() + " is inside Pellarund's own folders"},
  };
  const std::string mnt = tmp / "mnt";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount mount(mnt);
  if (mount.mounted()) cases.push_back({mnt, mnt + " is a link or junction; not moving it"});
  // Bind mounts stay on the device of what they show: the mount itself, and
  // a folder holding one, are refused all the same.
  pel::testing::MakeDirs(tmp / "bound");
  pel::testing::MakeDirs(tmp / "holder/deep/inner");
  pel::testing::BindMount bound(tmp / "real", tmp / "bound");
  pel::testing::BindMount inner(tmp / "real", tmp / "holder/deep/inner");
  if (bound.mounted()) cases.push_back({tmp / "bound", tmp / "bound is a link or junction; not moving it"});
  if (inner.mounted())
    cases.push_back(
        {tmp / "holder", tmp / "holder contains a mount point (" + tmp / "holder/deep/inner" + "); not moving it"});
  for (const Case& c : cases) {
    auto moved = store.Move(c.path, "x", 0);
    ASSERT_FALSE(moved) << c.path;
    EXPECT_EQ(moved.error().message, c.message);
  }
  EXPECT_EQ(ReadFileText(tmp / "link/f"), "keep");
  EXPECT_TRUE(fs::is_symlink(tmp / "link"));
  EXPECT_TRUE(fs::exists(data + "/last-scan.json"));
  EXPECT_TRUE(store.List().empty());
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
  const std::string before = fs::current_path();
  ASSERT_EQ(chdir((tmp / "work").c_str()), 0);
  auto moved = store.Move("proj/../proj/./build/", "build", 1);
  ASSERT_EQ(chdir(before.c_str()), 0);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->OriginalPath, tmp / "work/proj/build");
}

TEST_F(StoreTest, FolderThatCannotBeRenamedLeavesNothingBehind) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the move as another user";
  // The victim's parent belongs to root, so user 65534 may not rename it.
  WriteFile(tmp / "locked/victim/f", "keep");
  pel::testing::MakeDirs(data);
  ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);
  const std::string victim = tmp / "locked/victim";
  const int status = pel::testing::RunUnprivileged([&] {
    auto moved = store.Move(victim, "x", 0);
    if (moved) return 10;
    const std::string prefix = victim + " couldn't be moved; close any program using it and retry: ";
    if (!moved.error().message.starts_with(prefix)) return 11;
    if (moved.error().message.find("ermission denied") == std::string::npos) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileText(victim + "/f"), "keep");
  ASSERT_TRUE(fs::is_directory(store.home()));
  EXPECT_TRUE(fs::is_empty(store.home())) << "an item folder was left behind";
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
  ASSERT_EQ(symlink("/nonexistent", victim.c_str()), 0);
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

TEST_F(StoreTest, InvalidManifestsAreInvisibleAndLeftAlone) {
  const std::string good_time = FormatUtc(Now() - std::chrono::hours(24 * 400));
  const std::string tail = R"(, "quarantined_at": ")" + good_time + R"("})";
  std::string deep(200000, '[');
  std::vector<std::string> bad{
      "",
      "{\"id\": \"t-1\", \"original_path\": \"/x\"",  // truncated
      "not json",
      "[]",
      "null",
      deep,
      "{\"id\": \"big\", \"original_path\": \"/x\", \"pad\": \"" + std::string(100000, 'p') + "\"" + tail,
      R"({"id": "rel", "original_path": "relative/path")" + tail,
      R"({"id": "nopath")" + tail,
      R"({"id": "b", "original_path": "/x", "bytes": "12")" + tail,
      R"({"id": "b", "original_path": "/x", "bytes": 1.5)" + tail,
      R"({"id": 7, "original_path": "/x")" + tail,
  };
  std::vector<std::string> dirs;
  for (size_t i = 0; i < bad.size(); ++i) dirs.push_back(handItem("bad-" + std::to_string(i), bad[i]));
  // A manifest that is a link, and one that is a pipe, are not read at all.
  const std::string linked = store.home() + "/linked";
  WriteFile(tmp / "elsewhere.json", manifestAt("linked", tmp / "l", Now(), 1));
  pel::testing::MakeDirs(linked + "/payload");
  ASSERT_EQ(symlink((tmp / "elsewhere.json").c_str(), (linked + "/manifest.json").c_str()), 0);
  pel::testing::MakeDirs(store.home() + "/fifo/payload");
  ASSERT_EQ(mkfifo((store.home() + "/fifo/manifest.json").c_str(), 0644), 0);

  EXPECT_TRUE(store.List().empty());
  const auto purged = store.Purge(0ns);
  EXPECT_EQ(purged.Count, 0);
  EXPECT_FALSE(purged.error);
  for (const std::string& dir : dirs) EXPECT_EQ(ReadFileText(dir + "/payload/file"), "kept") << dir;
  EXPECT_TRUE(fs::exists(linked + "/payload"));
  EXPECT_FALSE(store.Restore("rel"));
  EXPECT_FALSE(fs::exists(tmp / "relative"));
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

// A file system mounted on a folder inside an item after the move, another
// device (tmpfs) or a bind mount of a folder elsewhere on the same device:
// the purge names the mount and leaves the item whole, and the files behind
// the mount are never touched. Once unmounted, the item purges.
TEST_F(StoreTest, PurgeStopsAtAMountInsideTheItem) {
  const std::string canary = tmp / "canary";
  WriteFile(canary + "/precious", "precious");
  for (const bool bind : {false, true}) {
    SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
    const std::string victim = tmp / (bind ? "vb" : "vt");
    WriteFile(victim + "/a", "a");
    WriteFile(victim + "/inner/keep", "k");
    WriteFile(victim + "/z", "z");
    auto moved = store.Move(victim, "x", 1);
    ASSERT_TRUE(moved) << moved.error().message;
    const std::string inner = moved->Dir + "/payload/inner";
    std::unique_ptr<pel::testing::ScopedMount> mount;
    if (bind)
      mount = std::make_unique<pel::testing::BindMount>(canary, inner);
    else
      mount = std::make_unique<pel::testing::TmpfsMount>(inner);
    if (!mount->mounted()) GTEST_SKIP() << "mounting was refused (not root)";
    if (!bind) WriteFile(inner + "/precious", "precious");

    for (const bool automatic : {false, true}) {
      auto purged = automatic ? store.Purge(0ns) : store.PurgeIDs({moved->ID});
      EXPECT_EQ(purged.Count, 0);
      ASSERT_TRUE(purged.error);
      EXPECT_EQ(purged.error->message,
                moved->ID + ": a file system is mounted at " + inner + "; unmount it, then purge again");
      EXPECT_EQ(ReadFileText(inner + "/precious"), "precious");
      EXPECT_EQ(ReadFileText(moved->Dir + "/payload/a"), "a");
      EXPECT_EQ(ReadFileText(moved->Dir + "/payload/z"), "z");
      ASSERT_EQ(store.List().size(), 1u);
    }
    mount->unmount();
    EXPECT_EQ(ReadFileText(inner + "/keep"), "k");
    auto purged = store.PurgeIDs({moved->ID});
    EXPECT_EQ(purged.Count, 1);
    EXPECT_FALSE(purged.error);
    EXPECT_TRUE(store.List().empty());
  }
  EXPECT_EQ(ReadFileText(canary + "/precious"), "precious");
}

// A purge that fails before anything is removed leaves the item whole and
// restorable, and the other items are purged.
TEST_F(StoreTest, PurgeFailureIsReportedAndOthersGoOn) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the purge as another user";
  WriteFile(tmp / "a/locked/f", "a");
  WriteFile(tmp / "b/f", "b");
  pel::testing::MakeDirs(data);
  auto a = store.Move(tmp / "a", "x", 1);
  auto b = store.Move(tmp / "b", "x", 2);
  ASSERT_TRUE(a && b);
  // Everything belongs to user 65534 except one folder inside a's payload.
  for (const auto& entry : fs::recursive_directory_iterator(data)) chown(entry.path().c_str(), 65534, 65534);
  chown(data.c_str(), 65534, 65534);
  chown((a->Dir + "/payload/locked").c_str(), 0, 0);
  chown((a->Dir + "/payload/locked/f").c_str(), 0, 0);
  const int status = pel::testing::RunUnprivileged([&] {
    auto purged = store.Purge(0ns);
    if (purged.Count != 1 || purged.Bytes != 2) return 10;
    if (!purged.error) return 11;
    if (purged.error->message.find("locked/f") == std::string::npos) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(b->Dir));
  ASSERT_EQ(store.List().size(), 1u);
  EXPECT_EQ(ReadFileText(a->Dir + "/payload/locked/f"), "a");
}

// A purge that fails after removing part of the payload leaves the rest
// under the purging name: listed, never restored as if whole, finished by a
// later purge.
TEST_F(StoreTest, PurgeStoppedPartWayIsNeverRestoredAsWhole) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the purge as another user";
  // On a tmpfs a folder lists its entries in the order they were made (or
  // its reverse), so files made before and after the folder the user cannot
  // empty are sure to go first.
  pel::testing::MakeDirs(tmp / "ram");
  pel::testing::TmpfsMount ram(tmp / "ram");
  if (!ram.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  const Store ram_store(tmp / "ram/pellarund");
  const std::string dir = ram_store.home() + "/x-1";
  WriteFile(dir + "/manifest.json", manifestAt("x-1", tmp / "ram/orig", Now(), 1));
  for (int i = 0; i < 5; ++i) WriteFile(dir + "/payload/early" + std::to_string(i), "e");
  WriteFile(dir + "/payload/root-owned/f", "f");
  for (int i = 0; i < 5; ++i) WriteFile(dir + "/payload/late" + std::to_string(i), "l");
  for (const auto& entry : fs::recursive_directory_iterator(tmp / "ram")) chown(entry.path().c_str(), 65534, 65534);
  chown((dir + "/payload/root-owned").c_str(), 0, 0);
  chown((dir + "/payload/root-owned/f").c_str(), 0, 0);
  const int status = pel::testing::RunUnprivileged([&] {
    auto purged = ram_store.PurgeIDs({"x-1"});
    if (purged.Count != 0 || !purged.error) return 10;
    if (purged.error->message != "remove " + dir + "/purging/root-owned/f: permission denied") return 11;
    auto restored = ram_store.Restore("x-1");
    if (restored || restored.error().message !=
                        "x-1: partly purged when a purge stopped part-way; it can't be restored, only purged")
      return 12;
    return ram_store.List().size() == 1 ? 0 : 13;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dir + "/payload"));
  EXPECT_FALSE(fs::exists(tmp / "ram/orig"));
  auto finished = ram_store.PurgeIDs({"x-1"});
  EXPECT_EQ(finished.Count, 1);
  EXPECT_FALSE(fs::exists(dir));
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

// A second volume whose root the user cannot write (as a disk mounted by
// the administrator): the quarantine goes to the highest folder on the way
// that the user can write, on the same volume, and is found again.
TEST_F(StoreTest, VolumeWhoseRootTheUserCannotWrite) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to mount a volume and run as another user";
  const std::string mnt = tmp / "disk";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount mount(mnt);
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused; cannot build a second volume";
  // Another user's quarantine at the root, open to all: never used.
  pel::testing::MakeDirs(mnt + "/.pellarund-quarantine");
  chmod((mnt + "/.pellarund-quarantine").c_str(), 0777);
  const std::string mine = mnt + "/shared/me";
  WriteFile(mine + "/proj/node_modules/m.js", "m");
  WriteFile(mine + "/proj/target/t", "t");
  pel::testing::MakeDirs(data);
  for (const std::string& dir : {data, tmp / "data"}) chown(dir.c_str(), 65534, 65534);
  for (const auto& entry : fs::recursive_directory_iterator(mine)) chown(entry.path().c_str(), 65534, 65534);
  chown(mine.c_str(), 65534, 65534);
  const std::string quarantine = mine + "/.pellarund-quarantine";
  const int status = pel::testing::RunUnprivileged([&] {
    auto first = store.Move(mine + "/proj/node_modules", "node-modules", 1);
    if (!first) return 10;
    if (first->Dir != quarantine + "/" + first->ID) return 11;
    auto second = store.Move(mine + "/proj/target", "cargo-target", 1);
    if (!second || second->Dir != quarantine + "/" + second->ID) return 12;
    if (ReadFileText(data + "/quarantine-roots.txt") != quarantine + "\n") return 13;
    if (store.List().size() != 2) return 14;
    if (!store.Restore(first->ID)) return 15;
    return ReadFileText(mine + "/proj/node_modules/m.js") == "m" ? 0 : 16;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::is_empty(mnt + "/.pellarund-quarantine"));
}

// Neither depth nor path length matters: an item 100,000 folders deep, and
// an item below a path of more than 5,000 bytes, move, come back and are
// purged, with a small stack and few descriptors.
TEST_F(StoreTest, DeepItemsAndLongPathsMoveRestoreAndPurge) {
  // Made and dropped in memory: on a disk, 100,000 folders take minutes.
  pel::testing::MakeDirs(tmp / "ram");
  pel::testing::TmpfsMount ram(tmp / "ram");
  if (!ram.mounted()) GTEST_SKIP() << "a tree 100,000 folders deep needs a tmpfs (root) to be cheap";
  pel::testing::MakeDirs(tmp / "ram/deep");
  pel::testing::MakeDeepTree(tmp / "ram/deep", 100000, "d", "deep");
  pel::testing::MakeDirs(tmp / "long");
  std::vector<std::string> names(25, std::string(200, 'n'));
  names.push_back("node_modules");
  const std::string long_item = pel::testing::MakeChain(tmp / "long", names, "long").bottom;
  ASSERT_GT(long_item.size(), 5000u);
  for (const std::string& victim : {tmp / "ram/deep", long_item}) {
    SCOPED_TRACE(victim.substr(0, 100));
    const int status = pel::testing::RunLimited(
        [&] {
          auto moved = store.Move(victim, "x", 1);
          if (!moved || moved->OriginalPath != victim) return 10;
          if (!platform::NotExist(victim)) return 11;
          if (!store.Restore(moved->ID)) return 12;
          moved = store.Move(victim, "x", 1);
          if (!moved) return 13;
          auto purged = store.PurgeIDs({moved->ID});
          return purged.Count == 1 && !purged.error ? 0 : 14;
        },
        512 * 1024, 48);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(store.List().empty());
    EXPECT_TRUE(platform::NotExist(victim));
  }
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
  EXPECT_EQ(store.Roots(), std::vector<std::string>{data + "/quarantine"});
  EXPECT_EQ(store.home(), data + "/quarantine");
  EXPECT_TRUE(store.List().empty());
}

// The data folder reached through a link: its folders are the program's own
// under every spelling, the link's target included.
TEST_F(StoreTest, OwnFoldersAreKnownByIdentityThroughLinks) {
  pel::testing::MakeDirs(tmp / "real/share");
  ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "local").c_str()), 0);
  Store linked{tmp / "local/share/pellarund"};
  WriteFile(tmp / "project/node_modules/x", "x");
  auto moved = linked.Move(tmp / "project/node_modules", "node-modules", 1);
  ASSERT_TRUE(moved) << moved.error().message;
  const std::string target_quarantine = tmp / "real/share/pellarund/quarantine";
  WriteFile(tmp / "real/elsewhere/f", "f");
  struct Case {
    std::string path;
    Store::Own own;
  };
  const Case cases[] = {
      {target_quarantine + "/" + moved->ID + "/payload", Store::Own::Inside},
      {target_quarantine, Store::Own::Inside},
      {tmp / "real/share/pellarund", Store::Own::Inside},
      {tmp / "real/share", Store::Own::Contains},
      {tmp / "real", Store::Own::Contains},
      {tmp / "real/elsewhere", Store::Own::Apart},
      {tmp / "real/share/pellarund-other", Store::Own::Apart},
  };
  for (const Case& c : cases) EXPECT_EQ(linked.AgainstOwnFolders(c.path), c.own) << c.path;
  auto inside = linked.Move(target_quarantine + "/" + moved->ID + "/payload", "x", 1);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message, target_quarantine + "/" + moved->ID + "/payload is inside Pellarund's own folders");
  auto above = linked.Move(tmp / "real/share", "x", 1);
  ASSERT_FALSE(above);
  EXPECT_EQ(above.error().message, tmp / "real/share contains Pellarund's own folders; not moving it");
  EXPECT_EQ(ReadFileText(moved->Dir + "/payload/x"), "x");
}

// A manifest edited to point into another item's payload (or the data
// folder, spelled through a link) is never restored there: the data would
// go with that item's purge.
TEST_F(StoreTest, RestoreRefusesTargetsInsideOwnFolders) {
  WriteFile(tmp / "a/f", "a");
  WriteFile(tmp / "b/f", "b");
  auto a = store.Move(tmp / "a", "x", 1);
  auto b = store.Move(tmp / "b", "x", 1);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(symlink(data.c_str(), (tmp / "data-link").c_str()), 0);
  for (const std::string& target : {a->Dir + "/payload/sub", tmp / "data-link/restored", store.home() + "/new"}) {
    WriteFile(b->Dir + "/manifest.json", manifestAt(b->ID, target, Now(), 1));
    auto restored = store.Restore(b->ID);
    ASSERT_FALSE(restored) << target;
    EXPECT_EQ(restored.error().message,
              target + " is inside Pellarund's own folders; not restoring " + b->ID + " there");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadFileText(b->Dir + "/payload/f"), "b");
  }
  EXPECT_EQ(ReadFileText(a->Dir + "/payload/f"), "a");
  EXPECT_EQ(store.List().size(), 2u);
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
  const std::string tail = R"(", "bytes": 9223372036854775807, "quarantined_at": ")";
  handItem("future-1", R"({"id": "future-1", "original_path": ")" + tmp / "f1" + tail + R"(2999-06-01T00:00:00Z"})");
  handItem("future-2",
           R"({"id": "future-2", "original_path": ")" + tmp / "f2" + tail + R"(9999-12-31T23:59:59.5+01:00"})");
  handItem("ancient-1", R"({"id": "ancient-1", "original_path": ")" + tmp / "a1" + tail + R"(0001-01-02T00:00:00Z"})");
  handItem("garbled-1", R"({"id": "garbled-1", "original_path": ")" + tmp / "g1" + tail + R"(yesterday"})");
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
  handItem("future-3", R"({"id": "future-3", "original_path": ")" + tmp / "f3" + tail + R"(2999-01-01T00:00:00Z"})");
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

// On a read-only volume a purge fails naming the item's folder, the one
// path that exists, and leaves the item whole.
TEST_F(StoreTest, PurgeOnAReadOnlyVolumeNamesTheItem) {
  const std::string mnt = tmp / "ro";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount ram(mnt);
  if (!ram.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused; cannot build a read-only volume";
  const std::string quarantine = mnt + "/.pellarund-quarantine";
  const std::string dir = quarantine + "/x-1";
  WriteFile(dir + "/payload/f", "f");
  WriteFile(dir + "/manifest.json", manifestAt("x-1", tmp / "x", Now() - std::chrono::hours(24 * 20), 1));
  WriteFile(data + "/quarantine-roots.txt", quarantine + "\n");
  ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
  auto purged = store.Purge(std::chrono::hours(24 * 14));
  EXPECT_EQ(purged.Count, 0);
  ASSERT_TRUE(purged.error);
  EXPECT_EQ(purged.error->message, "remove " + dir + ": read-only file system");
  EXPECT_EQ(ReadFileText(dir + "/payload/f"), "f");
}

}  // namespace
}  // namespace pel::quarantine
