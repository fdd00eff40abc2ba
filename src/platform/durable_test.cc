// The file-system steps the quarantine's safety rests on.
#include "platform/durable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/testutil.h"

namespace pel::platform {
namespace {

namespace fs = std::filesystem;
using pel::testing::MakeDirs;
using pel::testing::ReadFileText;
using pel::testing::TempDir;
using pel::testing::WriteFile;

// Each of four taken names must refuse the rename with Exist: a file, a full folder, an empty
// folder (which a plain rename of a folder would replace), and a dangling link, which a check that
// followed links would take for a free name.
TEST(RenameNoReplace, NeverReplacesWhatExists) {
  TempDir tmp;
  WriteFile(tmp / "src/f", "source");
  WriteFile(tmp / "file", "other");
  WriteFile(tmp / "full/g", "full");
  pel::testing::MakeDirs(tmp / "empty");
  ASSERT_EQ(symlink("/nonexistent", (tmp / "dangling").c_str()), 0);
  for (const char* target : {"file", "full", "empty", "dangling"}) {
    auto renamed = RenameNoReplace(tmp / "src", tmp / target);
    ASSERT_FALSE(renamed) << target;
    EXPECT_EQ(renamed.error().kind, ErrorKind::Exist) << target;
  }
  // After the refusals, the source, the file and the empty folder are as they were; a free name
  // then takes the folder with its content.
  EXPECT_EQ(ReadFileText(tmp / "src/f"), "source");
  EXPECT_EQ(ReadFileText(tmp / "file"), "other");
  EXPECT_TRUE(fs::is_empty(tmp / "empty"));
  ASSERT_TRUE(RenameNoReplace(tmp / "src", tmp / "dst"));
  EXPECT_EQ(ReadFileText(tmp / "dst/f"), "source");
}

TEST(RenameNoReplace, CrossDeviceFailsWithoutCopying) {
  TempDir tmp;
  pel::testing::MakeDirs(tmp / "mnt");
  // A tmpfs at mnt puts dst on another file system; where the mount is refused, the test is
  // skipped.
  pel::testing::TmpfsMount mount(tmp / "mnt");
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  WriteFile(tmp / "src/f", "source");
  auto renamed = RenameNoReplace(tmp / "src", tmp / "mnt/dst");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind, ErrorKind::CrossDevice);
  EXPECT_EQ(ReadFileText(tmp / "src/f"), "source");
  // Nothing was copied: the source keeps its file and no dst appears.
  EXPECT_FALSE(fs::exists(tmp / "mnt/dst"));
}

TEST(RemoveTree, RemovesLinksAsLinksAndMissingIsFine) {
  TempDir tmp;
  WriteFile(tmp / "canary/keep", "keep");
  WriteFile(tmp / "tree/a/b/c", "c");
  // One link points at the canary folder and one at a file in it; only the links may go.
  ASSERT_EQ(symlink((tmp / "canary").c_str(), (tmp / "tree/a/link").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "canary/keep").c_str(), (tmp / "tree/filelink").c_str()), 0);
  ASSERT_TRUE(RemoveTree(tmp / "tree"));
  EXPECT_FALSE(fs::exists(tmp / "tree"));
  EXPECT_EQ(ReadFileText(tmp / "canary/keep"), "keep");
  // The tree is gone now, and a missing path counts as removed.
  EXPECT_TRUE(RemoveTree(tmp / "tree"));
  // A link given as the path itself is removed, not followed.
  ASSERT_EQ(symlink((tmp / "canary").c_str(), (tmp / "top").c_str()), 0);
  ASSERT_TRUE(RemoveTree(tmp / "top"));
  EXPECT_EQ(ReadFileText(tmp / "canary/keep"), "keep");
}

// A bind mount stays on the device of the folder it shows; the removal
// stops at it all the same and never touches what lies behind it.
TEST(RemoveTree, StopsAtABindMountOfTheSameDevice) {
  TempDir tmp;
  WriteFile(tmp / "canary/keep", "keep");
  WriteFile(tmp / "tree/a", "a");
  pel::testing::MakeDirs(tmp / "tree/sub/mnt");
  pel::testing::BindMount mount(tmp / "canary", tmp / "tree/sub/mnt");
  if (!mount.Mounted()) GTEST_SKIP() << "bind mounts are refused here (not root)";
  auto removed = RemoveTree(tmp / "tree");
  ASSERT_FALSE(removed);
  // The error names the mount point's own path, and the canary behind it keeps its file.
  EXPECT_EQ(removed.error().message,
            "remove " + tmp / "tree/sub/mnt" + ": a file system is mounted there; left in place");
  EXPECT_EQ(ReadFileText(tmp / "canary/keep"), "keep");
}

// While the tree is removed, another thread keeps replacing its folders by
// links to a canary folder. Whatever interleaving happens, the canary's
// content is never touched.
TEST(RemoveTree, SwappedInLinksAreNeverFollowed) {
  TempDir tmp;
  const std::string canary = tmp / "canary";
  for (int i = 0; i < 20; ++i) WriteFile(canary + "/c" + std::to_string(i), "canary");
  for (int round = 0; round < 12; ++round) {
    const std::string tree = tmp / ("tree" + std::to_string(round));
    // Each round builds 40 folders, each with a sub-folder s of ten files, so a swap can hit
    // either level.
    for (int d = 0; d < 40; ++d)
      for (int f = 0; f < 10; ++f) WriteFile(tree + "/d" + std::to_string(d) + "/s/f" + std::to_string(f), "x");
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      int n = 0;
      while (!done.load()) {
        const int d = n++ % 40;
        const std::string dir = tree + "/d" + std::to_string(d);
        // Names set aside are unique per round and step, so a rename never lands on an earlier
        // one, and the moved folders leave the tree.
        const std::string aside = tmp / ("aside" + std::to_string(round) + "-" + std::to_string(n));
        if (rename(dir.c_str(), aside.c_str()) == 0) symlink(canary.c_str(), dir.c_str());
        // The folder seven further on has its inner s swapped too, so folders one level down are
        // replaced by links as well.
        const std::string sub = tree + "/d" + std::to_string((d + 7) % 40) + "/s";
        if (rename(sub.c_str(), (aside + "s").c_str()) == 0) symlink(canary.c_str(), sub.c_str());
      }
    });
    auto removed = RemoveTree(tree);
    done = true;
    swapper.join();
    // The removal may fail when the tree keeps changing; it must not harm.
    RemoveTree(tree);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ReadFileText(canary + "/c" + std::to_string(i)), "canary") << round;
  }
  // Exactly 20 entries: the removal neither deleted nor added anything in the canary.
  EXPECT_EQ(std::distance(fs::directory_iterator(canary), fs::directory_iterator()), 20);
}

// Many folders at once, one result each in order: a folder that cannot be
// synced fails its own result only.
TEST(SyncDirs, OneResultPerFolderInOrder) {
  TempDir tmp;
  std::vector<std::string> dirs;
  // Forty folders, more than the 16 syncs kept in flight, so helper threads share the list.
  for (int i = 0; i < 40; ++i) {
    dirs.push_back(tmp / ("d" + std::to_string(i)));
    MakeDirs(dirs.back());
  }
  // Only index 7 must fail, with NotExist, while the other 39 succeed in their own places.
  dirs[7] = tmp / "missing";
  const std::vector<Status> synced = SyncDirs(dirs);
  ASSERT_EQ(synced.size(), dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i) EXPECT_EQ(bool(synced[i]), i != 7) << dirs[i];
  EXPECT_EQ(synced[7].error().kind, ErrorKind::NotExist);
  // An empty list starts no helper thread and gives no results.
  EXPECT_TRUE(SyncDirs({}).empty());
}

TEST(WriteFileDurable, ReplacesWholeAndLeavesNoTemp) {
  TempDir tmp;
  ASSERT_TRUE(WriteFileDurable(tmp / "m.json", "one"));
  ASSERT_TRUE(WriteFileDurable(tmp / "m.json", "two"));
  EXPECT_EQ(ReadFileText(tmp / "m.json"), "two");
  EXPECT_FALSE(fs::exists(tmp / "m.json.tmp"));
  // A missing parent folder fails when the temporary file is opened.
  EXPECT_FALSE(WriteFileDurable(tmp / "missing/m.json", "x"));

  // Written piece by piece: all pieces in order, or nothing at all.
  auto pieces = [](std::vector<std::string> texts, bool fail_after) {
    return [=](const WritePiece& write) -> Status {
      for (const std::string& text : texts) PEL_TRY(write(text));
      if (fail_after) return Fail("stopped");
      return Ok();
    };
  };
  // The empty middle piece writes nothing: th, nothing and ree make three.
  ASSERT_TRUE(WriteFileDurable(tmp / "m.json", pieces({"th", "", "ree"}, false)));
  EXPECT_EQ(ReadFileText(tmp / "m.json"), "three");
  // The producer fails after writing four to the temporary file. The file keeps three, the
  // temporary file is removed, and the producer's own error comes back unchanged.
  auto stopped = WriteFileDurable(tmp / "m.json", pieces({"fo", "ur"}, true));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "stopped");
  EXPECT_EQ(ReadFileText(tmp / "m.json"), "three");
  EXPECT_FALSE(fs::exists(tmp / "m.json.tmp"));
}

TEST(ReadRegularFile, RefusesLinksPipesAndLargeFiles) {
  TempDir tmp;
  WriteFile(tmp / "small", "abc");
  WriteFile(tmp / "large", std::string(2000, 'x'));
  ASSERT_EQ(symlink((tmp / "small").c_str(), (tmp / "link").c_str()), 0);
  // O_NONBLOCK lets the fifo be opened without a writer; it is then refused as not regular.
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(ReadRegularFile(tmp / "small", 1000).value(), "abc");
  // large has 2000 bytes, over a limit of 1000; link is not followed; fifo is not a regular file;
  // missing cannot be opened.
  for (const char* name : {"large", "link", "fifo", "missing"}) EXPECT_FALSE(ReadRegularFile(tmp / name, 1000)) << name;
}

}  // namespace
}  // namespace pel::platform
