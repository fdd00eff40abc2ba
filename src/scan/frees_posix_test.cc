#include <gtest/gtest.h>

#include <filesystem>

#include "scan/frees.h"
#include "tests/testutil.h"

namespace pel::scan {
namespace {

namespace fs = std::filesystem;
using pel::testing::AllocatedBytes;
using pel::testing::TempDir;
using pel::testing::WriteFile;

// A file that also has a name outside the measured tree is not freed by
// removing the tree; names inside it are, whatever the file's size.
TEST(FreesTest, FilesWithANameOutsideAreNotFreed) {
  struct TestCase {
    const char* name;
    size_t size;
    const char* second_name;  // relative to the temp folder; empty: none
    bool freed;
  };
  const TestCase cases[] = {
      {"one name", 100000, "", true},
      {"both names inside", 100000, "tree/sub/again", true},
      {"large, a name outside", 100000, "outside/again", false},
      {"small, a name outside", 1000, "outside/again", false},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    WriteFile(tmp / "tree/file", std::string(c.size, 'x'));
    WriteFile(tmp / "tree/plain", std::string(5000, 'y'));
    fs::create_directories(tmp / "tree/sub");
    fs::create_directories(tmp / "outside");
    if (*c.second_name != '\0') fs::create_hard_link(tmp / "tree/file", tmp / c.second_name);
    const Measurement m = Size(tmp / "tree");
    EXPECT_EQ(m.frees, c.freed ? m.bytes : m.bytes - AllocatedBytes(tmp / "tree/file"));
  }
}

// A file whose names lie in several trees is freed when all of them go, and
// counted once.
TEST(FreesTest, TreesTogetherFreeWhatTheyShare) {
  TempDir tmp;
  WriteFile(tmp / "store/big", std::string(200000, 'b'));
  WriteFile(tmp / "store/small", std::string(1000, 's'));
  for (const char* project : {"p1", "p2"}) {
    fs::create_directories(tmp / project);
    fs::create_hard_link(tmp / "store/big", tmp / (std::string(project) + "/big"));
    fs::create_hard_link(tmp / "store/small", tmp / (std::string(project) + "/small"));
  }
  const int64_t shared = AllocatedBytes(tmp / "store/big") + AllocatedBytes(tmp / "store/small");
  EXPECT_EQ(FreesOfPaths({tmp / "p1", tmp / "p2"}), 0);
  EXPECT_EQ(FreesOfPaths({tmp / "p1", tmp / "p2", tmp / "store"}), shared);
  // A tree inside another counts with it, not again.
  EXPECT_EQ(FreesOfPaths({tmp.Path(), tmp / "store", tmp / "p1"}), shared);
}

TEST(FreesTest, OutermostLeavesOutPathsInsideOthers) {
  struct TestCase {
    std::vector<std::string> paths;
    std::vector<size_t> kept;
  };
  const TestCase cases[] = {
      {{"/a/b", "/a/b-c", "/a/b/d"}, {0, 1}},
      {{"/a/b/d", "/a/b"}, {1}},
      {{"/a/b", "/a/b"}, {0}},
      {{"/", "/x"}, {0}},
      {{"/a/bc", "/a/b"}, {0, 1}},
      {{"/a/b/c", "/a", "/a/b"}, {1}},
      {{"/a/b/", "/a//b", "/a/b"}, {0}},
      {{"/a/b", "/a-b", "/a/b-c/d", "/a/b/c"}, {0, 1, 2}},
      {{}, {}},
  };
  for (const TestCase& c : cases) EXPECT_EQ(Outermost(c.paths), c.kept) << ::testing::PrintToString(c.paths);
}

}  // namespace
}  // namespace pel::scan
