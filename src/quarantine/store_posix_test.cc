// The store's cases whose fixtures only POSIX can build: mounts (a second
// volume, a read-only one, a mount inside an item), other users' files and
// folders without permissions (chown, setpriv), symbolic links and pipes
// made as an unprivileged user, and a bounded stack in a forked child.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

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

// Read-only folders, and folders without any permission (mode 000), that
// belong to the user are opened up and purged by the user.
TEST_F(StoreTest, PurgeOpensUpFoldersOfTheUser) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the purge as another user";
  WriteFile(tmp_ / "gomod/pkg@v1/sub/file.go", "package x");
  WriteFile(tmp_ / "gomod/pkg@v1/closed/inner/secret", "s");
  auto moved = store_.Move(tmp_ / "gomod", "go-mod", 9);
  ASSERT_TRUE(moved);
  for (const auto& entry : fs::recursive_directory_iterator(data_)) chown(entry.path().c_str(), 65534, 65534);
  chown(data_.c_str(), 65534, 65534);
  chmod((moved->dir + "/payload/pkg@v1/closed/inner").c_str(), 0);
  chmod((moved->dir + "/payload/pkg@v1/closed").c_str(), 0);
  chmod((moved->dir + "/payload/pkg@v1/sub").c_str(), 0555);
  chmod((moved->dir + "/payload/pkg@v1").c_str(), 0555);
  const int status = pel::testing::RunUnprivileged([&] {
    auto purged = store_.PurgeIDs({moved->id});
    return purged.count == 1 && !purged.error ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(moved->dir));
}

TEST_F(StoreTest, SecondVolumeGetsItsOwnQuarantineRememberedOnce) {
  const std::string mnt = tmp_ / "usb";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount mount(mnt);
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused; cannot build a second volume";
  const auto files = MakeTree(mnt + "/proj/target");
  WriteFile(mnt + "/proj/cache/x", "x");

  auto first = store_.Move(mnt + "/proj/target", "cargo-target", 10);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->dir, mnt + "/.pellarund-quarantine/" + first->id);
  ExpectTree(first->dir + "/payload", files);
  EXPECT_EQ(ReadFileText(data_ + "/quarantine-roots.txt"), mnt + "/.pellarund-quarantine\n");

  auto second = store_.Move(mnt + "/proj/cache", "cache", 1);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(ReadFileText(data_ + "/quarantine-roots.txt"), mnt + "/.pellarund-quarantine\n");
  EXPECT_EQ(store_.Roots(), (std::vector<std::string>{store_.Home(), mnt + "/.pellarund-quarantine"}));
  EXPECT_EQ(store_.List().size(), 2u);

  // The other volume's quarantine is one of the program's own folders now.
  WriteFile(mnt + "/.pellarund-quarantine/stray/f", "f");
  auto inside = store_.Move(mnt + "/.pellarund-quarantine/stray", "x", 0);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message, mnt + "/.pellarund-quarantine/stray is inside Pellarund's own folders");

  ASSERT_TRUE(store_.Restore(first->id));
  ExpectTree(mnt + "/proj/target", files);
  auto purged = store_.PurgeIDs({second->id});
  EXPECT_FALSE(purged.error);
  EXPECT_EQ(purged.count, 1);
  EXPECT_TRUE(fs::is_directory(mnt + "/.pellarund-quarantine"));  // emptied, kept
}

TEST_F(StoreTest, RefusesLinksMountPointsAndOwnFolders) {
  WriteFile(tmp_ / "real/f", "keep");
  ASSERT_EQ(symlink((tmp_ / "real").c_str(), (tmp_ / "link").c_str()), 0);
  WriteFile(store_.Home() + "/old-1/manifest.json", "{}");
  WriteFile(data_ + "/last-scan.json", "{}");
  struct Case {
    std::string path, message;
  };
  std::vector<Case> cases{
      {tmp_ / "link", tmp_ / "link is a link or junction; not moving it"},
      {data_, data_ + " contains Pellarund's own folders; not moving it"},
      {tmp_ / "data", tmp_ / "data contains Pellarund's own folders; not moving it"},
      {"/", "/ contains Pellarund's own folders; not moving it"},
      {store_.Home(), store_.Home() + " is inside Pellarund's own folders"},
      {store_.Home() + "/old-1", store_.Home() + "/old-1 is inside Pellarund's own folders"},
      {data_ + "/last-scan.json", data_ + "/last-scan.json is inside Pellarund's own folders"},
      {tmp_ / "real/../data/./pellarund//quarantine/", store_.Home() + " is inside Pellarund's own folders"},
  };
  const std::string mnt = tmp_ / "mnt";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount mount(mnt);
  if (mount.Mounted()) cases.push_back({mnt, mnt + " is a link or junction; not moving it"});
  // Bind mounts stay on the device of what they show: the mount itself, and
  // a folder holding one, are refused all the same.
  pel::testing::MakeDirs(tmp_ / "bound");
  pel::testing::MakeDirs(tmp_ / "holder/deep/inner");
  pel::testing::BindMount bound(tmp_ / "real", tmp_ / "bound");
  pel::testing::BindMount inner(tmp_ / "real", tmp_ / "holder/deep/inner");
  if (bound.Mounted()) cases.push_back({tmp_ / "bound", tmp_ / "bound is a link or junction; not moving it"});
  if (inner.Mounted())
    cases.push_back(
        {tmp_ / "holder", tmp_ / "holder contains a mount point (" + tmp_ / "holder/deep/inner" + "); not moving it"});
  for (const Case& c : cases) {
    auto moved = store_.Move(c.path, "x", 0);
    ASSERT_FALSE(moved) << c.path;
    EXPECT_EQ(moved.error().message, c.message);
  }
  EXPECT_EQ(ReadFileText(tmp_ / "link/f"), "keep");
  EXPECT_TRUE(fs::is_symlink(tmp_ / "link"));
  EXPECT_TRUE(fs::exists(data_ + "/last-scan.json"));
  EXPECT_TRUE(store_.List().empty());
}

TEST_F(StoreTest, FolderThatCannotBeRenamedLeavesNothingBehind) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the move as another user";
  // The victim's parent belongs to root, so user 65534 may not rename it.
  WriteFile(tmp_ / "locked/victim/f", "keep");
  pel::testing::MakeDirs(data_);
  ASSERT_EQ(chown(data_.c_str(), 65534, 65534), 0);
  const std::string victim = tmp_ / "locked/victim";
  const int status = pel::testing::RunUnprivileged([&] {
    auto moved = store_.Move(victim, "x", 0);
    if (moved) return 10;
    const std::string prefix = victim + " couldn't be moved; close any program using it and retry: ";
    if (!moved.error().message.starts_with(prefix)) return 11;
    if (moved.error().message.find("ermission denied") == std::string::npos) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileText(victim + "/f"), "keep");
  ASSERT_TRUE(fs::is_directory(store_.Home()));
  EXPECT_TRUE(fs::is_empty(store_.Home())) << "an item folder was left behind";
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
  for (size_t i = 0; i < bad.size(); ++i) dirs.push_back(HandItem("bad-" + std::to_string(i), bad[i]));
  // A manifest that is a link, and one that is a pipe, are not read at all.
  const std::string linked = store_.Home() + "/linked";
  WriteFile(tmp_ / "elsewhere.json", ManifestAt("linked", tmp_ / "l", Now(), 1));
  pel::testing::MakeDirs(linked + "/payload");
  ASSERT_EQ(symlink((tmp_ / "elsewhere.json").c_str(), (linked + "/manifest.json").c_str()), 0);
  pel::testing::MakeDirs(store_.Home() + "/fifo/payload");
  ASSERT_EQ(mkfifo((store_.Home() + "/fifo/manifest.json").c_str(), 0644), 0);

  EXPECT_TRUE(store_.List().empty());
  const auto purged = store_.Purge(0ns);
  EXPECT_EQ(purged.count, 0);
  EXPECT_FALSE(purged.error);
  for (const std::string& dir : dirs) EXPECT_EQ(ReadFileText(dir + "/payload/file"), "kept") << dir;
  EXPECT_TRUE(fs::exists(linked + "/payload"));
  EXPECT_FALSE(store_.Restore("rel"));
  EXPECT_FALSE(fs::exists(tmp_ / "relative"));
}

// A file system mounted on a folder inside an item after the move, another
// device (tmpfs) or a bind mount of a folder elsewhere on the same device:
// the purge names the mount and leaves the item whole, and the files behind
// the mount are never touched. Once unmounted, the item purges.
TEST_F(StoreTest, PurgeStopsAtAMountInsideTheItem) {
  const std::string canary = tmp_ / "canary";
  WriteFile(canary + "/precious", "precious");
  for (const bool bind : {false, true}) {
    SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
    const std::string victim = tmp_ / (bind ? "vb" : "vt");
    WriteFile(victim + "/a", "a");
    WriteFile(victim + "/inner/keep", "k");
    WriteFile(victim + "/z", "z");
    auto moved = store_.Move(victim, "x", 1);
    ASSERT_TRUE(moved) << moved.error().message;
    const std::string inner = moved->dir + "/payload/inner";
    std::unique_ptr<pel::testing::ScopedMount> mount;
    if (bind)
      mount = std::make_unique<pel::testing::BindMount>(canary, inner);
    else
      mount = std::make_unique<pel::testing::TmpfsMount>(inner);
    if (!mount->Mounted()) GTEST_SKIP() << "mounting was refused (not root)";
    if (!bind) WriteFile(inner + "/precious", "precious");

    for (const bool automatic : {false, true}) {
      auto purged = automatic ? store_.Purge(0ns) : store_.PurgeIDs({moved->id});
      EXPECT_EQ(purged.count, 0);
      ASSERT_TRUE(purged.error);
      EXPECT_EQ(purged.error->message,
                moved->id + ": a file system is mounted at " + inner + "; unmount it, then purge again");
      EXPECT_EQ(ReadFileText(inner + "/precious"), "precious");
      EXPECT_EQ(ReadFileText(moved->dir + "/payload/a"), "a");
      EXPECT_EQ(ReadFileText(moved->dir + "/payload/z"), "z");
      ASSERT_EQ(store_.List().size(), 1u);
    }
    mount->Unmount();
    EXPECT_EQ(ReadFileText(inner + "/keep"), "k");
    auto purged = store_.PurgeIDs({moved->id});
    EXPECT_EQ(purged.count, 1);
    EXPECT_FALSE(purged.error);
    EXPECT_TRUE(store_.List().empty());
  }
  EXPECT_EQ(ReadFileText(canary + "/precious"), "precious");
}

// A purge that fails before anything is removed leaves the item whole and
// restorable, and the other items are purged.
TEST_F(StoreTest, PurgeFailureIsReportedAndOthersGoOn) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the purge as another user";
  WriteFile(tmp_ / "a/locked/f", "a");
  WriteFile(tmp_ / "b/f", "b");
  pel::testing::MakeDirs(data_);
  auto a = store_.Move(tmp_ / "a", "x", 1);
  auto b = store_.Move(tmp_ / "b", "x", 2);
  ASSERT_TRUE(a && b);
  // Everything belongs to user 65534 except one folder inside a's payload.
  for (const auto& entry : fs::recursive_directory_iterator(data_)) chown(entry.path().c_str(), 65534, 65534);
  chown(data_.c_str(), 65534, 65534);
  chown((a->dir + "/payload/locked").c_str(), 0, 0);
  chown((a->dir + "/payload/locked/f").c_str(), 0, 0);
  const int status = pel::testing::RunUnprivileged([&] {
    auto purged = store_.Purge(0ns);
    if (purged.count != 1 || purged.bytes != 2) return 10;
    if (!purged.error) return 11;
    if (purged.error->message.find("locked/f") == std::string::npos) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(b->dir));
  ASSERT_EQ(store_.List().size(), 1u);
  EXPECT_EQ(ReadFileText(a->dir + "/payload/locked/f"), "a");
}

// A purge that fails after removing part of the payload leaves the rest
// under the purging name: listed, never restored as if whole, finished by a
// later purge.
TEST_F(StoreTest, PurgeStoppedPartWayIsNeverRestoredAsWhole) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to run the purge as another user";
  // On a tmpfs a folder lists its entries in the order they were made (or
  // its reverse), so files made before and after the folder the user cannot
  // empty are sure to go first.
  pel::testing::MakeDirs(tmp_ / "ram");
  pel::testing::TmpfsMount ram(tmp_ / "ram");
  if (!ram.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  const Store ram_store(tmp_ / "ram/pellarund");
  const std::string dir = ram_store.Home() + "/x-1";
  WriteFile(dir + "/manifest.json", ManifestAt("x-1", tmp_ / "ram/orig", Now(), 1));
  for (int i = 0; i < 5; ++i) WriteFile(dir + "/payload/early" + std::to_string(i), "e");
  WriteFile(dir + "/payload/root-owned/f", "f");
  for (int i = 0; i < 5; ++i) WriteFile(dir + "/payload/late" + std::to_string(i), "l");
  for (const auto& entry : fs::recursive_directory_iterator(tmp_ / "ram")) chown(entry.path().c_str(), 65534, 65534);
  chown((dir + "/payload/root-owned").c_str(), 0, 0);
  chown((dir + "/payload/root-owned/f").c_str(), 0, 0);
  const int status = pel::testing::RunUnprivileged([&] {
    auto purged = ram_store.PurgeIDs({"x-1"});
    if (purged.count != 0 || !purged.error) return 10;
    if (purged.error->message != "remove " + dir + "/purging/root-owned/f: permission denied") return 11;
    auto restored = ram_store.Restore("x-1");
    if (restored || restored.error().message !=
                        "x-1: partly purged when a purge stopped part-way; it can't be restored, only purged")
      return 12;
    return ram_store.List().size() == 1 ? 0 : 13;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dir + "/payload"));
  EXPECT_FALSE(fs::exists(tmp_ / "ram/orig"));
  auto finished = ram_store.PurgeIDs({"x-1"});
  EXPECT_EQ(finished.count, 1);
  EXPECT_FALSE(fs::exists(dir));
}

// A second volume whose root the user cannot write (as a disk mounted by
// the administrator): the quarantine goes to the highest folder on the way
// that the user can write, on the same volume, and is found again.
TEST_F(StoreTest, VolumeWhoseRootTheUserCannotWrite) {
  if (!pel::testing::IsRoot()) GTEST_SKIP() << "needs root to mount a volume and run as another user";
  const std::string mnt = tmp_ / "disk";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount mount(mnt);
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused; cannot build a second volume";
  // Another user's quarantine at the root, open to all: never used.
  pel::testing::MakeDirs(mnt + "/.pellarund-quarantine");
  chmod((mnt + "/.pellarund-quarantine").c_str(), 0777);
  const std::string mine = mnt + "/shared/me";
  WriteFile(mine + "/proj/node_modules/m.js", "m");
  WriteFile(mine + "/proj/target/t", "t");
  pel::testing::MakeDirs(data_);
  for (const std::string& dir : {data_, tmp_ / "data"}) chown(dir.c_str(), 65534, 65534);
  for (const auto& entry : fs::recursive_directory_iterator(mine)) chown(entry.path().c_str(), 65534, 65534);
  chown(mine.c_str(), 65534, 65534);
  const std::string quarantine = mine + "/.pellarund-quarantine";
  const int status = pel::testing::RunUnprivileged([&] {
    auto first = store_.Move(mine + "/proj/node_modules", "node-modules", 1);
    if (!first) return 10;
    if (first->dir != quarantine + "/" + first->id) return 11;
    auto second = store_.Move(mine + "/proj/target", "cargo-target", 1);
    if (!second || second->dir != quarantine + "/" + second->id) return 12;
    if (ReadFileText(data_ + "/quarantine-roots.txt") != quarantine + "\n") return 13;
    if (store_.List().size() != 2) return 14;
    if (!store_.Restore(first->id)) return 15;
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
  pel::testing::MakeDirs(tmp_ / "ram");
  pel::testing::TmpfsMount ram(tmp_ / "ram");
  if (!ram.Mounted()) GTEST_SKIP() << "a tree 100,000 folders deep needs a tmpfs (root) to be cheap";
  pel::testing::MakeDirs(tmp_ / "ram/deep");
  pel::testing::MakeDeepTree(tmp_ / "ram/deep", 100000, "d", "deep");
  pel::testing::MakeDirs(tmp_ / "long");
  std::vector<std::string> names(25, std::string(200, 'n'));
  names.push_back("node_modules");
  const std::string long_item = pel::testing::MakeChain(tmp_ / "long", names, "long").bottom;
  ASSERT_GT(long_item.size(), 5000u);
  for (const std::string& victim : {tmp_ / "ram/deep", long_item}) {
    SCOPED_TRACE(victim.substr(0, 100));
    const int status = pel::testing::RunLimited(
        [&] {
          auto moved = store_.Move(victim, "x", 1);
          if (!moved || moved->original_path != victim) return 10;
          if (!platform::NotExist(victim)) return 11;
          if (!store_.Restore(moved->id)) return 12;
          moved = store_.Move(victim, "x", 1);
          if (!moved) return 13;
          auto purged = store_.PurgeIDs({moved->id});
          return purged.count == 1 && !purged.error ? 0 : 14;
        },
        512 * 1024, 48);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(store_.List().empty());
    EXPECT_TRUE(platform::NotExist(victim));
  }
}

// The data folder reached through a link: its folders are the program's own
// under every spelling, the link's target included.
TEST_F(StoreTest, OwnFoldersAreKnownByIdentityThroughLinks) {
  pel::testing::MakeDirs(tmp_ / "real/share");
  ASSERT_EQ(symlink((tmp_ / "real").c_str(), (tmp_ / "local").c_str()), 0);
  Store linked{tmp_ / "local/share/pellarund"};
  WriteFile(tmp_ / "project/node_modules/x", "x");
  auto moved = linked.Move(tmp_ / "project/node_modules", "node-modules", 1);
  ASSERT_TRUE(moved) << moved.error().message;
  const std::string target_quarantine = tmp_ / "real/share/pellarund/quarantine";
  WriteFile(tmp_ / "real/elsewhere/f", "f");
  struct Case {
    std::string path;
    Store::Own own;
  };
  const Case cases[] = {
      {target_quarantine + "/" + moved->id + "/payload", Store::Own::Inside},
      {target_quarantine, Store::Own::Inside},
      {tmp_ / "real/share/pellarund", Store::Own::Inside},
      {tmp_ / "real/share", Store::Own::Contains},
      {tmp_ / "real", Store::Own::Contains},
      {tmp_ / "real/elsewhere", Store::Own::Apart},
      {tmp_ / "real/share/pellarund-other", Store::Own::Apart},
  };
  for (const Case& c : cases) EXPECT_EQ(linked.AgainstOwnFolders(c.path), c.own) << c.path;
  auto inside = linked.Move(target_quarantine + "/" + moved->id + "/payload", "x", 1);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message, target_quarantine + "/" + moved->id + "/payload is inside Pellarund's own folders");
  auto above = linked.Move(tmp_ / "real/share", "x", 1);
  ASSERT_FALSE(above);
  EXPECT_EQ(above.error().message, tmp_ / "real/share contains Pellarund's own folders; not moving it");
  EXPECT_EQ(ReadFileText(moved->dir + "/payload/x"), "x");
}

// A manifest edited to point into another item's payload (or the data
// folder, spelled through a link) is never restored there: the data would
// go with that item's purge.
TEST_F(StoreTest, RestoreRefusesTargetsInsideOwnFolders) {
  WriteFile(tmp_ / "a/f", "a");
  WriteFile(tmp_ / "b/f", "b");
  auto a = store_.Move(tmp_ / "a", "x", 1);
  auto b = store_.Move(tmp_ / "b", "x", 1);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(symlink(data_.c_str(), (tmp_ / "data-link").c_str()), 0);
  for (const std::string& target : {a->dir + "/payload/sub", tmp_ / "data-link/restored", store_.Home() + "/new"}) {
    WriteFile(b->dir + "/manifest.json", ManifestAt(b->id, target, Now(), 1));
    auto restored = store_.Restore(b->id);
    ASSERT_FALSE(restored) << target;
    EXPECT_EQ(restored.error().message,
              target + " is inside Pellarund's own folders; not restoring " + b->id + " there");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ReadFileText(b->dir + "/payload/f"), "b");
  }
  EXPECT_EQ(ReadFileText(a->dir + "/payload/f"), "a");
  EXPECT_EQ(store_.List().size(), 2u);
}

// On a read-only volume a purge fails naming the item's folder, the one
// path that exists, and leaves the item whole.
TEST_F(StoreTest, PurgeOnAReadOnlyVolumeNamesTheItem) {
  const std::string mnt = tmp_ / "ro";
  pel::testing::MakeDirs(mnt);
  pel::testing::TmpfsMount ram(mnt);
  if (!ram.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused; cannot build a read-only volume";
  const std::string quarantine = mnt + "/.pellarund-quarantine";
  const std::string dir = quarantine + "/x-1";
  WriteFile(dir + "/payload/f", "f");
  WriteFile(dir + "/manifest.json", ManifestAt("x-1", tmp_ / "x", Now() - std::chrono::hours(24 * 20), 1));
  WriteFile(data_ + "/quarantine-roots.txt", quarantine + "\n");
  ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
  auto purged = store_.Purge(std::chrono::hours(24 * 14));
  EXPECT_EQ(purged.count, 0);
  ASSERT_TRUE(purged.error);
  EXPECT_EQ(purged.error->message, "remove " + dir + ": read-only file system");
  EXPECT_EQ(ReadFileText(dir + "/payload/f"), "f");
}

}  // namespace
}  // namespace pel::quarantine
