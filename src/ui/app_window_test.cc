// The app-mode browser window: argument order, the 5-second rule and the
// closed signal, with a stand-in browser on the search path.
#include "ui/app_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/testutil.h"

namespace pel::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pel::testing::TempDir;

// A browser that records its arguments, one per line, stays for the given
// seconds and then leaves a file "ended" beside itself.
void standInBrowser(const std::string& path, int seconds) {
  pel::testing::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nsleep " + std::to_string(seconds) +
                                    "\n: > \"$(dirname \"$0\")/ended\"\n");
  fs::permissions(path, fs::perms::owner_all);
}

void waitForFile(const std::string& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(path)) << path;
}

TEST(OpenWindow, StartsTheFirstBrowserThatStartsWithTheAppArguments) {
  TempDir tmp;
  // microsoft-edge is first but cannot be started.
  pel::testing::WriteFile(tmp / "bin/microsoft-edge",
                          "\x7f"
                          "ELF broken");
  fs::permissions(tmp / "bin/microsoft-edge", fs::perms::owner_all);
  standInBrowser(tmp / "bin/chromium", 0);
  auto closed = std::make_shared<ClosedSignal>();
  const std::string address = "http://127.0.0.1:4242/#0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(openWindow(tmp / "data", address, closed, pel::testing::EnvOf({{"PATH", tmp / "bin"}})));
  waitForFile(tmp / "bin/ended");
  EXPECT_EQ(pel::testing::ReadFileText(tmp / "bin/chromium.args"),
            "--app=" + address + "\n--user-data-dir=" + tmp / "data/ui-profile" +
                "\n--no-first-run\n--no-default-browser-check\n--window-size=1180,820\n--disable-extensions\n"
                "--disable-component-update\n--disable-sync\n--disable-background-networking\n"
                "--disk-cache-size=1\n--disable-gpu-shader-disk-cache\n");
}

TEST(OpenWindow, NoBrowserOnThePath) {
  TempDir tmp;
  pel::testing::MakeDirs(tmp / "bin");
  auto closed = std::make_shared<ClosedSignal>();
  EXPECT_FALSE(openWindow(tmp / "data", "http://127.0.0.1:1/#t", closed, pel::testing::EnvOf({{"PATH", tmp / "bin"}})));
}

// A browser that leaves within 5 seconds handed the address on: the program
// must not end with it. One that stays longer was closed by the user. Both
// cases run side by side.
TEST(OpenWindow, ClosedSignalOnlyAfterFiveSeconds) {
  struct Case {
    int seconds;
    bool raised;
    TempDir tmp;
    std::shared_ptr<ClosedSignal> closed = std::make_shared<ClosedSignal>();
  };
  Case cases[] = {{3, false}, {6, true}};
  const auto start = std::chrono::steady_clock::now();
  for (Case& c : cases) {
    standInBrowser(c.tmp / "bin/google-chrome", c.seconds);
    ASSERT_TRUE(
        openWindow(c.tmp / "data", "http://127.0.0.1:1/#t", c.closed, pel::testing::EnvOf({{"PATH", c.tmp / "bin"}})));
  }
  for (Case& c : cases) {
    const bool raised = c.closed->WaitFor(start + c.seconds * 1s + 2s - std::chrono::steady_clock::now());
    EXPECT_EQ(raised, c.raised) << c.seconds << " s";
    EXPECT_TRUE(fs::exists(c.tmp / "bin/ended")) << c.seconds << " s";
    // At once when the browser ended, not at some later tick.
    if (raised) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, c.seconds * 1s + 1s);
    }
  }
}

TEST(ClosedSignal, WaitEndsWhenRaisedFromAnotherThread) {
  ClosedSignal closed;
  EXPECT_FALSE(closed.WaitFor(10ms));
  std::thread raiser([&] {
    std::this_thread::sleep_for(50ms);
    closed.Raise();
  });
  EXPECT_TRUE(closed.WaitFor(10s));
  raiser.join();
  EXPECT_TRUE(closed.WaitFor(0s));  // stays raised
}

}  // namespace
}  // namespace pel::ui
