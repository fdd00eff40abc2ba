/*
 * Checks that SplitPath gives the right parent and name for absolute, relative, empty, root and
 * repeated-separator paths. Also checks that Fd's release, Close and move hand a pipe's
 * descriptors over without closing the wrong one.
 */
#include "platform/fd_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pel::platform {
namespace {

TEST(SplitPathTest, ParentAndLastElement) {
  const struct {
    const char* path;
    const char* parent;
    const char* name;
  } cases[] = {
      {"/a/b", "/a", "b"}, {"/a", "/", "a"},  {"a", ".", "a"},       {"a/b", "a", "b"},
      {"/", "/", ""},      {"", ".", ""},     {"/a/b/", "/a", "b"},  {"//a//b//", "//a", "b"},
      {"/a//", "/", "a"},  {"./a", ".", "a"}, {"/a/..", "/a", ".."},
  };
  // ParentOf must agree with SplitPath for every case.
  for (const auto& c : cases) {
    const PathSplit split = SplitPath(c.path);
    EXPECT_EQ(split.parent, c.parent) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
    EXPECT_EQ(ParentOf(c.path), c.parent) << c.path;
  }
}

TEST(FdTest, ReleaseHandsOverAndCloseReports) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  Fd reader(pipe_ends[0]);
  // release() only hands the number over; the fcntl check below proves that it is still open.
  const int raw = reader.release();
  EXPECT_FALSE(reader.Valid());
  EXPECT_EQ(raw, pipe_ends[0]);
  EXPECT_NE(fcntl(raw, F_GETFD), -1);  // still open
  Fd writer(pipe_ends[1]);
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.Valid());
  // After Close, F_GETFD on the old number fails because the descriptor is gone.
  EXPECT_EQ(fcntl(pipe_ends[1], F_GETFD), -1);
  Fd again(raw);
  // The moved-to owner now holds the released descriptor and closes it when the test ends, so
  // nothing stays open.
  Fd moved = std::move(again);
  EXPECT_FALSE(again.Valid());
  EXPECT_TRUE(moved.Valid());
}

}  // namespace
}  // namespace pel::platform
