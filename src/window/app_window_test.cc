// The app-mode browser window: argument order, the 5-second rule and the
// closed signal, with a stand-in browser on the search path.
#include "window/app_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/testutil.h"

namespace pel::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pel::testing::TempDir;

// A browser that records its arguments, one per line, stays for the given
// seconds and then leaves a file "ended" beside itself.
void StandInBrowser(const std::string& path, int seconds) {
  pel::testing::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nsleep " + std::to_string(seconds) +
                                    "\n: > \"$(dirname \"$0\")/ended\"\n");
  fs::permissions(path, fs::perms::owner_all);
}

void WaitForFile(const std::string& path) {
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
  StandInBrowser(tmp / "bin/chromium", 0);
  auto closed = std::make_shared<ClosedSignal>();
  const std::string address = "http://127.0.0.1:4242/#0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(OpenWindow(tmp / "data", address, closed, pel::testing::EnvOf({{"PATH", tmp / "bin"}})));
  WaitForFile(tmp / "bin/ended");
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
  EXPECT_FALSE(OpenWindow(tmp / "data", "http://127.0.0.1:1/#t", closed, pel::testing::EnvOf({{"PATH", tmp / "bin"}})));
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
    StandInBrowser(c.tmp / "bin/google-chrome", c.seconds);
    ASSERT_TRUE(
        OpenWindow(c.tmp / "data", "http://127.0.0.1:1/#t", c.closed, pel::testing::EnvOf({{"PATH", c.tmp / "bin"}})));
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

// A browser that fails at once is reported, so that the address can be
// shown; it does not count as the user closing the window.
TEST(OpenWindow, FailureWithinFiveSecondsIsReported) {
  TempDir tmp;
  pel::testing::WriteFile(tmp / "bin/chromium", "#!/bin/sh\nexit 1\n");
  fs::permissions(tmp / "bin/chromium", fs::perms::owner_all);
  auto closed = std::make_shared<ClosedSignal>();
  auto failed = std::make_shared<ClosedSignal>();  // any one-shot signal will do
  ASSERT_TRUE(OpenWindow(tmp / "data", "file:///x", closed, pel::testing::EnvOf({{"PATH", tmp / "bin"}}),
                         [failed] { failed->Raise(); }));
  EXPECT_TRUE(failed->WaitFor(10s));
  EXPECT_FALSE(closed->WaitFor(0s));
}

TEST(LaunchPage, GoesOnToTheAddressWithoutScript) {
  const std::string page = LaunchPage("http://127.0.0.1:4242/#0123456789abcdef0123456789abcdef");
  EXPECT_NE(
      page.find(
          R"(<meta http-equiv="refresh" content="0; url=http://127.0.0.1:4242/#0123456789abcdef0123456789abcdef">)"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find(R"(<a href="http://127.0.0.1:4242/#0123456789abcdef0123456789abcdef">)"), std::string::npos);
  EXPECT_NE(page.find(R"(content="default-src 'none'")"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // Nothing in an address can end the attribute it sits in.
  EXPECT_NE(LaunchPage("http://x/\"><b>&").find(R"(url=http://x/&quot;>&lt;b>&amp;")"), std::string::npos);
}

// The launch file: where it goes, who may read it, and that it goes away.
TEST(LaunchFile, PrivateFileRemovedAtTheEnd) {
  TempDir tmp;
  pel::testing::MakeDirs(tmp / "runtime");
  struct Case {
    const char* name;
    std::string runtime;
    std::string folder;
  };
  const Case cases[] = {
      {"runtime folder", tmp / "runtime", tmp / "runtime/pellarund"},
      {"no runtime folder", "", tmp / "data/launch"},
      {"relative runtime folder", "runtime", tmp / "data/launch"},
  };
  pel::testing::MakeDirs(tmp / "data");
  const std::string address = "http://127.0.0.1:4242/#0123456789abcdef0123456789abcdef";
  for (const Case& c : cases) {
    std::string path;
    {
      auto launch = LaunchFile::Write(tmp / "data", address, pel::testing::EnvOf({{"XDG_RUNTIME_DIR", c.runtime}}));
      ASSERT_TRUE(launch) << c.name << ": " << launch.error().message;
      path = launch->Path();
      EXPECT_EQ(fs::path(path).parent_path(), c.folder) << c.name;
      EXPECT_EQ(launch->Uri(), "file://" + path) << c.name;
      EXPECT_EQ(pel::testing::ReadFileText(path), LaunchPage(address)) << c.name;
      EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write) << c.name;
      EXPECT_EQ(fs::status(c.folder).permissions(), fs::perms::owner_all) << c.name;
      auto second = LaunchFile::Write(tmp / "data", address, pel::testing::EnvOf({{"XDG_RUNTIME_DIR", c.runtime}}));
      ASSERT_TRUE(second);
      EXPECT_NE(second->Path(), path) << "each run has a file of its own";
    }
    EXPECT_FALSE(fs::exists(path)) << c.name;
  }

  // A folder others may enter, or a link in its place, is not written into.
  fs::permissions(tmp / "runtime/pellarund", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  pel::testing::MakeDirs(tmp / "linked");
  fs::create_directory_symlink(tmp / "data/launch", tmp / "linked/pellarund");
  for (const std::string& runtime : {tmp / "runtime", tmp / "linked"}) {
    auto refused = LaunchFile::Write(tmp / "data", address, pel::testing::EnvOf({{"XDG_RUNTIME_DIR", runtime}}));
    EXPECT_FALSE(refused) << runtime;
  }
  EXPECT_TRUE(fs::is_empty(tmp / "runtime/pellarund"));
  EXPECT_TRUE(fs::is_empty(tmp / "data/launch"));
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
}  // namespace pel::window
