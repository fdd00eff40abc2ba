// The sizer's cases whose fixtures only POSIX can build: symbolic links,
// mounts (tmpfs and bind mounts), sparse files, folders without permissions
// read by another user, a bounded stack in a forked child, and a reference
// walk over lstat's device, inode and block counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "scan/sizer.h"
#include "tests/testutil.h"

namespace pel::scan {
namespace {

namespace fs = std::filesystem;
using pel::testing::AllocatedBytes;
using pel::testing::TempDir;
using pel::testing::WriteFile;

void Link(const std::string& from, const std::string& to) {
  pel::testing::MakeDirs(fs::path(to).parent_path());
  fs::create_hard_link(from, to);
}

TimePoint MtimeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return FromUnixNanos(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
}

void SetMtime(const std::string& path, int64_t unix_seconds) {
  ASSERT_TRUE(pel::testing::SetModified(path, unix_seconds)) << path;
}

// Builds a tree of folders and files and sizes it with a plain recursive
// walk, for comparison with the parallel sizer.
int64_t ReferenceBytes(const std::string& root) {
  int64_t bytes = 0;
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    if (!S_ISREG(st.st_mode)) continue;
    const int64_t size = static_cast<int64_t>(st.st_blocks) * 512;
    if (size >= 65536 && !seen.insert({st.st_dev, st.st_ino}).second) continue;
    bytes += size;
  }
  return bytes;
}

TEST(SizeTest, SymbolicLinksAddNothingAndAreNotEntered) {
  TempDir tmp;
  WriteFile(tmp / "outside/data", std::string(200000, 'x'));
  WriteFile(tmp / "d/own", std::string(3000, 'x'));
  fs::create_symlink(tmp / "outside/data", tmp / "d/file-link");
  fs::create_directory_symlink(tmp / "outside", tmp / "d/dir-link");
  // A link's own time must not raise the newest time either.
  SetMtime(tmp / "d/own", 1'600'000'000);
  SetMtime(tmp / "d", 1'600'000'000);

  Sizer sizer;
  const Measurement m = sizer.size(tmp / "d");
  EXPECT_EQ(m.bytes, AllocatedBytes(tmp / "d/own"));
  EXPECT_EQ(m.newest, FromUnixNanos(1'600'000'000'000'000'000));
  EXPECT_EQ(sizer.Dirs(), 1);
}

TEST(SizeTest, MountPointBelowIsNotEntered) {
  TempDir tmp;
  WriteFile(tmp / "d/own", std::string(3000, 'x'));
  pel::testing::MakeDirs(tmp / "d/mnt");
  pel::testing::TmpfsMount mount(tmp / "d/mnt");
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused; mount points cannot be tested here";
  WriteFile(tmp / "d/mnt/inside", std::string(300000, 'x'));
  ASSERT_GT(AllocatedBytes(tmp / "d/mnt/inside"), 0);

  Sizer sizer;
  EXPECT_EQ(sizer.size(tmp / "d").bytes, AllocatedBytes(tmp / "d/own"));
  EXPECT_EQ(sizer.Dirs(), 1);
  for (const auto& e : platform::ListDir(tmp / "d").entries) {
    if (e.name == "mnt") {
      EXPECT_TRUE(e.link && e.IsDir());
    }
  }
}

// A bind mount keeps the device of the folder it shows, so only the mount
// itself tells it apart; entering this one would loop.
TEST(SizeTest, BindMountOfAnAncestorIsNotEntered) {
  TempDir tmp;
  WriteFile(tmp / "d/own", std::string(3000, 'x'));
  pel::testing::MakeDirs(tmp / "d/sub/loop");
  pel::testing::BindMount mount(tmp / "d", tmp / "d/sub/loop");
  if (!mount.Mounted()) GTEST_SKIP() << "bind mounts are refused here (not root); they cannot be tested";

  Sizer sizer;
  EXPECT_EQ(sizer.size(tmp / "d").bytes, AllocatedBytes(tmp / "d/own"));
  EXPECT_EQ(sizer.Dirs(), 2);  // d and sub
  // The mount itself is a link, measured as nothing.
  EXPECT_EQ(Size(tmp / "d/sub/loop").bytes, 0);
}

// Neither depth nor path length matters: a tree 100,000 folders deep, and
// files below a path of more than 5,000 bytes, are measured whole, with a
// small stack and few descriptors.
TEST(SizeTest, DeepTreesAndLongPathsAreMeasuredWhole) {
  TempDir tmp;
  // Made and dropped in memory: on a disk, 100,000 folders take minutes.
  pel::testing::MakeDirs(tmp / "ram");
  pel::testing::TmpfsMount ram(tmp / "ram");
  if (!ram.Mounted()) GTEST_SKIP() << "a tree 100,000 folders deep needs a tmpfs (root) to be cheap";
  pel::testing::MakeDirs(tmp / "ram/deep");
  const auto deep = pel::testing::MakeDeepTree(tmp / "ram/deep", 100000, "d", std::string(5000, 'x'));
  pel::testing::MakeDirs(tmp / "long");
  const auto long_tree = pel::testing::MakeChain(tmp / "long", std::vector<std::string>(25, std::string(200, 'n')),
                                                 std::string(5000, 'y'));
  ASSERT_GT(long_tree.bottom.size(), 5000u);
  const int status = pel::testing::RunLimited(
      [&] {
        Sizer sizer;
        if (sizer.size(tmp / "ram/deep").bytes != deep.bottom_bytes) return 10;
        if (sizer.Dirs() != 100001 || sizer.Skipped() != 0) return 11;
        if (Size(tmp / "long").bytes != long_tree.bottom_bytes) return 12;
        if (Size(long_tree.bottom).bytes != long_tree.bottom_bytes) return 13;
        if (Size(long_tree.bottom + "/bottom").bytes != long_tree.bottom_bytes) return 14;
        if (platform::ListDir(long_tree.bottom).entries.size() != 1) return 15;
        return 0;
      },
      512 * 1024, 64);
  EXPECT_EQ(status, 0);
}

TEST(SizeTest, MissingPathAndLinksMeasureNothing) {
  TempDir tmp;
  WriteFile(tmp / "real/f", std::string(9000, 'x'));
  fs::create_directory_symlink(tmp / "real", tmp / "dir-link");
  fs::create_symlink(tmp / "real/f", tmp / "file-link");
  for (const std::string& p : {tmp / "missing", tmp / "dir-link", tmp / "file-link"}) {
    const Measurement m = Size(p);
    EXPECT_EQ(m.bytes, 0) << p;
    EXPECT_TRUE(IsNoTime(m.newest)) << p;
  }
}

TEST(SizeTest, SingleFileIsSizedThroughItsParentsListing) {
  TempDir tmp;
  WriteFile(tmp / "d/file", std::string(7000, 'x'));
  // A sparse file: its allocation, not its length, is what it costs.
  {
    const int fd = open((tmp / "d/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    close(fd);
  }
  Sizer sizer;
  const Measurement m = sizer.size(tmp / "d/file");
  EXPECT_EQ(m.bytes, AllocatedBytes(tmp / "d/file"));
  EXPECT_EQ(m.newest, MtimeOf(tmp / "d/file"));
  EXPECT_EQ(sizer.Dirs(), 1);  // the parent's listing
  EXPECT_EQ(Size(tmp / "d/sparse").bytes, AllocatedBytes(tmp / "d/sparse"));
  EXPECT_LT(Size(tmp / "d/sparse").bytes, 1 << 20);
}

TEST(SizeTest, ParallelMeasurementMatchesAPlainWalk) {
  TempDir tmp;
  int folders = 1;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      const std::string dir = tmp / ("t/" + std::to_string(i) + "/" + std::to_string(j) + "/x");
      WriteFile(dir + "/f", std::string(100 * (i + j), 'x'));
      WriteFile(dir + "/../g", std::string(5000 + i, 'y'));
      if (j == 0) WriteFile(dir + "/big", std::string(70000, 'z'));
      if (j == 1) Link(tmp / ("t/" + std::to_string(i) + "/0/x/big"), dir + "/big-link");
      folders += 2;
    }
    ++folders;
  }
  Sizer sizer;
  const Measurement m = sizer.size(tmp / "t");
  EXPECT_EQ(m.bytes, ReferenceBytes(tmp / "t"));
  EXPECT_EQ(sizer.Dirs(), folders);
  EXPECT_EQ(sizer.Skipped(), 0);
  EXPECT_LE(sizer.Threads(), sizer.Capacity());
}

// Root ignores permissions, so these run as an unprivileged user; each
// check has its own exit status so a failure says which one broke.
TEST(SizeTest, UnreadableFolderCountsOnceInSkippedAndNothingElse) {
  TempDir tmp;
  WriteFile(tmp / "d/a/f", std::string(5000, 'x'));
  WriteFile(tmp / "d/locked/inner/f", std::string(50000, 'x'));
  WriteFile(tmp / "d/z/f", std::string(6000, 'x'));
  const int64_t expected = AllocatedBytes(tmp / "d/a/f") + AllocatedBytes(tmp / "d/z/f");
  ASSERT_EQ(chmod((tmp / "d/locked").c_str(), 0), 0);

  const std::string root = tmp / "d";
  const int status = pel::testing::RunUnprivileged([&] {
    if (platform::ListDir(root + "/locked").error == std::nullopt) return 10;  // permissions not in force
    Sizer sizer;
    const Measurement m = sizer.size(root);
    if (sizer.Skipped() != 1) return 11;
    if (m.bytes != expected) return 12;
    if (sizer.Dirs() != 4) return 13;  // d, a, locked, z
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(SizeTest, SingleFileInUnlistableFolderFallsBackToItsLength) {
  TempDir tmp;
  WriteFile(tmp / "d/f", std::string(1234, 'x'));
  ASSERT_EQ(chmod((tmp / "d").c_str(), 0311), 0);  // may be passed, not read
  const std::string file = tmp / "d/f";
  const int status = pel::testing::RunUnprivileged([&] {
    if (platform::ListDir(file.substr(0, file.size() - 2)).error == std::nullopt) return 10;
    Sizer sizer;
    const Measurement m = sizer.size(file);
    if (m.bytes != 1234) return 11;
    if (sizer.Skipped() != 1) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace pel::scan
