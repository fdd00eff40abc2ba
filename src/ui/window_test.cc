// The window half of `ui`: which window opens, and when the program ends.
#include "ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/testutil.h"

namespace pel::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WaitForEnd, ClosedSignalEndsTheWaitAtOnce) {
  ClosedSignal closed;
  std::atomic<int> idle_asked = 0;
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    closed.Raise();
  });
  const auto start = Clock::now();
  waitForEnd(
      closed, [&] { return ++idle_asked, false; }, 10s);
  closer.join();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(idle_asked, 0);  // no tick had passed
}

TEST(WaitForEnd, IdleIsAskedAtEveryTickUntilItHolds) {
  ClosedSignal closed;
  int idle_asked = 0;
  const auto start = Clock::now();
  waitForEnd(
      closed, [&] { return ++idle_asked == 3; }, 20ms);
  EXPECT_EQ(idle_asked, 3);
  EXPECT_GE(Clock::now() - start, 60ms);
}

class ShowAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    options_.out = out_;
    options_.tick = 10ms;
    options_.env = pel::testing::EnvOf({{"PATH", tmp_ / "empty"}});
    options_.openBrowser = [this](const std::string& address) { opened_.push_back(address); };
    pel::testing::WriteFile(tmp_ / "ui-profile/Default/Cache/x", "x");
    pel::testing::WriteFile(tmp_ / "webview/cache/x", "x");
  }
  void TearDown() override { std::fclose(out_); }

  pel::testing::TempDir tmp_;
  std::FILE* out_ = nullptr;
  WindowOptions options_;
  std::vector<std::string> opened_;
};

TEST_F(ShowAppTest, ClosedNativeWindowEndsTheAppWithoutAWait) {
  options_.nativeWindow = [](const std::string&, const std::string&) { return true; };
  ShowApp(
      tmp_.path(), "http://127.0.0.1:1/#t", [] { return false; }, options_);
  EXPECT_EQ(pel::testing::ReadStream(out_), "");
  EXPECT_TRUE(opened_.empty());
  // Both profiles were pruned before the window opened.
  EXPECT_FALSE(fs::exists(tmp_ / "ui-profile/Default/Cache"));
  EXPECT_FALSE(fs::exists(tmp_ / "webview/cache"));
}

TEST_F(ShowAppTest, WithoutAnyWindowTheDefaultBrowserAndTheIdleRule) {
  options_.nativeWindow = [](const std::string&, const std::string&) { return false; };
  int ticks = 0;
  ShowApp(
      tmp_.path(), "http://127.0.0.1:1/#t", [&] { return ++ticks == 2; }, options_);
  EXPECT_EQ(pel::testing::ReadStream(out_), "Open http://127.0.0.1:1/#t\n");
  EXPECT_EQ(opened_, std::vector<std::string>{"http://127.0.0.1:1/#t"});
  EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace pel::ui
