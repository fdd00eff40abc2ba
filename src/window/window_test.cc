// The window half of `ui`: which window opens, and when the program ends.
#include "window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/browsers.h"
#include "platform/desktop.h"
#include "tests/testutil.h"

namespace pel::window {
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
  WaitForEnd(
      closed, [&] { return ++idle_asked, false; }, 10s);
  closer.join();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(idle_asked, 0);  // no tick had passed
}

TEST(WaitForEnd, IdleIsAskedAtEveryTickUntilItHolds) {
  ClosedSignal closed;
  int idle_asked = 0;
  const auto start = Clock::now();
  WaitForEnd(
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
    options_.env = pel::testing::EnvOf({{"PATH", tmp_ / "empty"}, {"DISPLAY", ":0"}});
    options_.open_browser = [this](const std::string& address) { opened_.push_back(address); };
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
  options_.native_window = [](const std::string&, const std::string&) { return true; };
  ShowApp(
      tmp_.Path(), "http://127.0.0.1:1/#t", [] { return false; }, options_);
  EXPECT_EQ(pel::testing::ReadStream(out_), "");
  EXPECT_TRUE(opened_.empty());
  // Both profiles were pruned before the window opened.
  EXPECT_FALSE(fs::exists(tmp_ / "ui-profile/Default/Cache"));
  EXPECT_FALSE(fs::exists(tmp_ / "webview/cache"));
}

// The default browser gets the launch file, never the address with its
// token; the file leads to the address and is gone when the app ends.
TEST_F(ShowAppTest, WithoutAnyWindowTheDefaultBrowserAndTheIdleRule) {
  options_.native_window = [](const std::string&, const std::string&) { return false; };
  std::string launch_page;
  options_.open_browser = [&](const std::string& address) {
    opened_.push_back(address);
    for (const auto& entry : fs::directory_iterator(tmp_ / "launch")) {
      EXPECT_EQ(address, platform::FileUri(entry.path().string()));
      launch_page = pel::testing::ReadFileText(entry.path().string());
    }
  };
  int ticks = 0;
  ShowApp(
      tmp_.Path(), "http://127.0.0.1:1/#t", [&] { return ++ticks == 2; }, options_);
  EXPECT_EQ(pel::testing::ReadStream(out_), "Open http://127.0.0.1:1/#t\n");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].find("#t"), std::string::npos) << opened_[0];
  EXPECT_EQ(launch_page, LaunchPage("http://127.0.0.1:1/#t"));
  EXPECT_TRUE(fs::is_empty(tmp_ / "launch"));
  EXPECT_EQ(ticks, 2);
}

// Where no launch file can be written, no browser is started: the printed
// address is the way in.
TEST_F(ShowAppTest, NoLaunchFileNoBrowser) {
  options_.native_window = [](const std::string&, const std::string&) { return false; };
  pel::testing::WriteFile(tmp_ / "launch", "a file where its folder goes");
  ShowApp(
      tmp_.Path(), "http://127.0.0.1:1/#t", [] { return true; }, options_);
  EXPECT_EQ(pel::testing::ReadStream(out_), "Open http://127.0.0.1:1/#t\n");
  EXPECT_TRUE(opened_.empty());
}

// Without a display nothing is tried: the address and the hint come at once.
TEST_F(ShowAppTest, WithoutADisplayTheAddressAtOnce) {
  bool native_tried = false;
  options_.native_window = [&](const std::string&, const std::string&) { return native_tried = true; };
  options_.env = pel::testing::EnvOf({{"PATH", tmp_ / "empty"}});
  if (platform::HasDisplay(options_.env)) GTEST_SKIP() << "a window can always be shown on this system";
  ShowApp(
      tmp_.Path(), "http://127.0.0.1:1/#t", [] { return true; }, options_);
  EXPECT_EQ(pel::testing::ReadStream(out_), "Open http://127.0.0.1:1/#t\n" + NoWindowHint(false) + "\n");
  EXPECT_EQ(NoWindowHint(false),
            "No display to open a window on. The app stops about 2 minutes after its page was last open; "
            "\"pellarund ui --no-window\" keeps the server up.");
  EXPECT_FALSE(native_tried);
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace pel::window
