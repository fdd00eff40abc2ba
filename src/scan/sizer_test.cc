/*
 * Checks the sizer's portable behaviour: the semaphore's capacity rule, how hard links count, the
 * newest time of empty and deep trees, how often the progress hook fires, and how tasks end under
 * nesting, after Retire and at destruction. Stand-alone Size calls give each case a fresh
 * measurement. A shared Sizer shows that link tallies reset with each measurement while folder
 * counts and threads belong to the whole run.
 */
#include "scan/sizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "tests/testutil.h"

namespace pel::scan {
namespace {

namespace fs = std::filesystem;
using pel::testing::AllocatedBytes;
using pel::testing::TempDir;
using pel::testing::WriteFile;

// An ASSERT inside a void helper returns only from the helper, so the test keeps running after a
// failed SetModified.
void SetMtime(const std::string& path, int64_t unix_seconds) {
  ASSERT_TRUE(pel::testing::SetModified(path, unix_seconds)) << path;
}

// create_hard_link does not make missing folders, so the target's parent is made first.
void Link(const std::string& from, const std::string& to) {
  pel::testing::MakeDirs(fs::path(to).parent_path().string());
  fs::create_hard_link(from, to);
}

TEST(SemaphoreCapacityTest, LargerOfEightAndFourPerProcessor) {
  // 1 and 2 processors give 4 and 8, so both use the floor of 8; from 3 processors on, 4 x n is
  // larger (3 gives 12).
  const struct { int processors, capacity; } cases[] = {{1, 8}, {2, 8}, {3, 12}, {4, 16}, {16, 64}};
  for (const auto& c : cases) EXPECT_EQ(SemaphoreCapacity(c.processors), c.capacity) << c.processors;
}

TEST(SizeTest, LargeHardLinksCountOncePerMeasurement) {
  TempDir tmp;
  WriteFile(tmp / "a/big", std::string(100000, 'x'));
  Link(tmp / "a/big", tmp / "a/sub/big-again");
  Link(tmp / "a/big", tmp / "b/big-third");
  const int64_t big = AllocatedBytes(tmp / "a/big");
  // Guards the premise that the file is large enough to count once per measurement; a smaller
  // allocation would count per name and break the expectations below.
  ASSERT_GE(big, 65536);

  EXPECT_EQ(Size(tmp / "a").bytes, big);
  EXPECT_EQ(Size(tmp / "b").bytes, big);  // a new measurement counts it again
  EXPECT_EQ(Size(tmp.Path()).bytes, big);

  // The same sizer, two measurements: the tally is per measurement.
  Sizer sizer;
  EXPECT_EQ(sizer.size(tmp / "a").bytes, big);
  // The same sizer counted this file for a, yet b counts it again: the tally of met links lives in
  // one measurement.
  EXPECT_EQ(sizer.size(tmp / "b").bytes, big);
}

TEST(SizeTest, SmallHardLinksCountPerName) {
  TempDir tmp;
  WriteFile(tmp / "d/small", std::string(10000, 'x'));
  Link(tmp / "d/small", tmp / "d/small-again");
  const int64_t small = AllocatedBytes(tmp / "d/small");
  ASSERT_GT(small, 0);
  // At 10,000 bytes the file is small, so each of its two names adds its allocation.
  EXPECT_EQ(Size(tmp / "d").bytes, 2 * small);
}

TEST(SizeTest, EmptyFolderGivesZeroAndItsOwnTime) {
  TempDir tmp;
  pel::testing::MakeDirs(tmp / "empty");
  SetMtime(tmp / "empty", 1'500'000'000);
  const Measurement m = Size(tmp / "empty");
  EXPECT_EQ(m.bytes, 0);
  EXPECT_EQ(m.newest, FromUnixNanos(1'500'000'000'000'000'000));
}

TEST(SizeTest, NewestIsTheLatestChangeAnywhereInTheTree) {
  TempDir tmp;
  WriteFile(tmp / "d/a/b/c/deep", "x");
  WriteFile(tmp / "d/top", "x");
  // Every time is set to the same old value first; writing files leaves folder times at the
  // present, which would otherwise be newest.
  for (const char* p : {"d/a/b/c/deep", "d/top", "d/a/b/c", "d/a/b", "d/a", "d"}) SetMtime(tmp / p, 1'400'000'000);
  SetMtime(tmp / "d/a/b/c/deep", 1'700'000'000);
  EXPECT_EQ(Size(tmp / "d").newest, FromUnixNanos(1'700'000'000'000'000'000));
}

TEST(SizerTest, ProgressHookSeesOnlyMultiplesOf2048) {
  TempDir tmp;
  std::mutex mu;
  std::vector<int64_t> calls;
  Sizer sizer([&](int64_t n) {
    std::lock_guard lock(mu);
    calls.push_back(n);
  });
  WaitGroup wg;
  // 5,000 listings pass 2,048 and 4,096 only, so the hook fires twice. The calls come from any
  // task, so they are sorted before comparing.
  for (int i = 0; i < 5000; ++i) sizer.Spawn(wg, [&] { sizer.List(tmp.Path()); });
  wg.Wait();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<int64_t>{2048, 4096}));
  EXPECT_EQ(sizer.Dirs(), 5000);
}

TEST(SizerTest, NestedSpawningFinishesWithBoundedThreads) {
  TempDir tmp;
  WriteFile(tmp / "d/a/f", std::string(5000, 'x'));
  const int64_t expected = AllocatedBytes(tmp / "d/a/f");
  std::atomic<int> ran{0};
  std::atomic<int> wrong{0};
  {
    Sizer sizer;
    // Each task spawns children and sizes a folder, which spawns and waits
    // on its own: 4 levels of fan-out 6 on 8 slots.
    std::function<void(WaitGroup&, int)> task = [&](WaitGroup& wg, int depth) {
      if (sizer.size(tmp / "d").bytes != expected) ++wrong;
      ++ran;
      if (depth < 4) {
        for (int i = 0; i < 6; ++i) sizer.Spawn(wg, [&, depth] { task(wg, depth + 1); });
      }
    };
    WaitGroup wg;
    task(wg, 0);
    wg.Wait();
    EXPECT_LE(sizer.Threads(), sizer.Capacity());
  }
  // Depths 0 to 4 with fan-out 6 give 1 + 6 + 36 + 216 + 1296 = 1555 tasks.
  EXPECT_EQ(ran, 1 + 6 + 36 + 216 + 1296);
  EXPECT_EQ(wrong, 0);
}

TEST(SizerTest, RetiredSizerRunsTasksOnTheCaller) {
  TempDir tmp;
  WriteFile(tmp / "d/a/f", std::string(5000, 'x'));
  Sizer sizer;
  WaitGroup wg;
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) sizer.Spawn(wg, [&] { ++ran; });
  wg.Wait();
  sizer.Retire();
  const std::thread::id caller = std::this_thread::get_id();
  bool inline_run = false;
  // After Retire the task runs on the caller before Spawn returns, so inline_run can be read at
  // once.
  sizer.Spawn(wg, [&] { inline_run = std::this_thread::get_id() == caller; });
  EXPECT_TRUE(inline_run);
  EXPECT_EQ(sizer.size(tmp / "d").bytes, AllocatedBytes(tmp / "d/a/f"));
  wg.Wait();
  EXPECT_EQ(ran, 4);
}

TEST(SizerTest, DestructorWaitsForPooledTasks) {
  std::atomic<int> finished{0};
  // Nothing waits on wg, so only the sizer's destructor can ensure the four sleeping tasks end
  // before finished is read.
  WaitGroup wg;  // outlives the sizer, never waited on
  {
    Sizer sizer;
    for (int i = 0; i < 4; ++i) {
      sizer.Spawn(wg, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++finished;
      });
    }
  }
  EXPECT_EQ(finished, 4);
}

}  // namespace
}  // namespace pel::scan
