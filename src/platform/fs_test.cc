#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/testutil.h"

namespace pel::platform {
namespace {

using pel::testing::TempDir;

TEST(NotExistTest, OnlyAbsenceCounts) {
  TempDir dir;
  pel::testing::WriteFile(dir / "file", "");
  pel::testing::MakeDirs(dir / "locked/inner");
  EXPECT_TRUE(NotExist(dir / "missing"));
  EXPECT_TRUE(NotExist(dir / "missing/deeper"));
  EXPECT_FALSE(NotExist(dir / "file"));
  EXPECT_FALSE(NotExist(dir.Path()));
  // A path that cannot be read for want of permission is not missing. Root
  // reads everything, so that is seen as an unprivileged user.
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0700), 0);
  const auto refused_is_not_missing = [&] { return NotExist(dir / "locked/inner") ? 1 : 0; };
  EXPECT_EQ(pel::testing::IsRoot() ? pel::testing::RunUnprivileged(refused_is_not_missing) : refused_is_not_missing(),
            0);
}

}  // namespace
}  // namespace pel::platform
