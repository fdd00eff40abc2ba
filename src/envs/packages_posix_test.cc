// The package reader's cases that only POSIX can run: a pipe in place of a
// record and a record its reader may not open (mkfifo, chmod and another
// user), and Poetry's hash of Linux paths as Poetry computes it there
// (poetry_win32_test.cc holds the Windows values).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "envs/packages.h"
#include "tests/testutil.h"

namespace pel::envs {
namespace {

using pel::testing::TempDir;
using pel::testing::WriteFile;

TEST(RecordBytesTest, UnopenableRecordsGiveZero) {
  TempDir dir;
  EXPECT_EQ(RecordBytes(dir / "missing"), 0);
  pel::testing::MakeDirs(dir / "folder");
  EXPECT_EQ(RecordBytes(dir / "folder"), 0);
  // A fifo would block a reader forever.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(RecordBytes(dir / "fifo"), 0);
}

TEST(RecordBytesTest, RefusedRecordGivesZero) {
  TempDir dir;
  const std::string path = dir / "RECORD";
  WriteFile(path, "a,h,10\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  if (!pel::testing::IsRoot()) {
    EXPECT_EQ(RecordBytes(path), 0);
    return;
  }
  // Root reads anything: the refusal is tried as an unprivileged user.
  EXPECT_EQ(pel::testing::RunUnprivileged([&] { return RecordBytes(path) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(RecordBytes(path), 10);
}

TEST(PoetryHashTest, HashesThePathKey) {
  // Value Poetry 1.3 gave for this folder on Linux.
  EXPECT_EQ(PoetryHash("/tmp/envexp/code/Demo"), "az8QvH3D");
  EXPECT_EQ(PoetryHash("/tmp/envexp/code/Demo/"), "az8QvH3D");
  EXPECT_EQ(PoetryHash("/tmp//envexp/x/../code/./Demo"), "az8QvH3D");
  // Letter case is kept where the file system keeps it.
  EXPECT_EQ(PoetryHash("/tmp/envexp/code/demo"), "x81bZMWU");
  // The URL-safe alphabet.
  EXPECT_EQ(PoetryHash("/p/118"), "_Z-aYUKH");
}

}  // namespace
}  // namespace pel::envs
