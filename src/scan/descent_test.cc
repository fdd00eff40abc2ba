#include "scan/descent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pel::scan {
namespace {

struct Sub {
  std::string name;
  bool leaf;
};
struct Frame {
  std::vector<Sub> subdirs;
  size_t next = 0;
};

Frame Framed(size_t total, size_t next, bool leaves) {
  Frame f;
  for (size_t i = 0; i < total; ++i) f.subdirs.push_back({std::to_string(i), leaves});
  f.next = next;
  return f;
}

// A share is half of what is left, and never all of it: a task that gave
// its last sub-folder away could be handed it back, and so on for ever.
TEST(DescentTest, ShareIsTheBackHalfAndTheGiverKeepsOne) {
  const struct {
    size_t total, next;
    bool leaves;
    size_t share;
  } cases[] = {
      {0, 0, false, 0}, {1, 0, false, 0},  {2, 0, false, 1},  {2, 0, true, 0},    {3, 0, true, 0},     {4, 0, true, 2},
      {9, 0, true, 4},  {10, 7, false, 1}, {10, 9, false, 0}, {10, 10, false, 0}, {100, 20, true, 40},
  };
  for (const auto& c : cases) {
    Frame f = Framed(c.total, c.next, c.leaves);
    EXPECT_EQ(descent::ShareSize(f), c.share) << c.total << " from " << c.next;
    const auto part = descent::Cut(f);
    ASSERT_EQ(part.size(), c.share);
    EXPECT_EQ(f.subdirs.size(), c.total - c.share);
    if (!part.empty()) {
      EXPECT_EQ(part.front().name, std::to_string(c.total - c.share));
    }
    // Put back when no task took it: the same sub-folders in the same order.
    auto back = part;
    descent::Restore(f, back);
    ASSERT_EQ(f.subdirs.size(), c.total);
    for (size_t i = 0; i < c.total; ++i) EXPECT_EQ(f.subdirs[i].name, std::to_string(i));
  }
}

}  // namespace
}  // namespace pel::scan
