// Where the native window is missing (as under wine, which has no WebView2),
// the app-mode browser: the candidates from the three folder variables, and
// a stand-in browser started with each argument quoted on its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <thread>

#include "platform/browsers.h"
#include "platform/system.h"
#include "tests/testutil.h"
#include "window/app_window.h"

namespace pel::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pel::testing::EnvOf;
using pel::testing::TempDir;

TEST(AppBrowsersWin32, EdgeThenChromeInEachProgramFolder) {
  EXPECT_EQ(platform::AppBrowsers(EnvOf({{"ProgramFiles(x86)", "C:\\P86"},
                                         {"ProgramFiles", "C:\\P"},
                                         {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}})),
            (std::vector<std::string>{
                "C:\\P86\\Microsoft\\Edge\\Application\\msedge.exe", "C:\\P86\\Google\\Chrome\\Application\\chrome.exe",
                "C:\\P\\Microsoft\\Edge\\Application\\msedge.exe", "C:\\P\\Google\\Chrome\\Application\\chrome.exe",
                "C:\\Users\\ann\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe",
                "C:\\Users\\ann\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe"}));
  EXPECT_EQ(platform::AppBrowsers(EnvOf({{"LOCALAPPDATA", "D:\\L"}})),
            (std::vector<std::string>{"D:\\L\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "D:\\L\\Google\\Chrome\\Application\\chrome.exe"}));
  EXPECT_TRUE(platform::AppBrowsers(EnvOf({})).empty());
}

TEST(NativeWindowWin32, WithoutWebView2TheNativeWindowIsMissing) {
  TempDir tmp;
  // wine ships no WebView2Loader.dll: nothing is shown, and the caller
  // moves on to the browser.
  EXPECT_FALSE(NativeWindow(tmp.Path(), "http://127.0.0.1:1/#t"));
  EXPECT_EQ(platform::GetEnv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"),
            "--disable-extensions --disable-component-update --disable-sync --disable-background-networking "
            "--disk-cache-size=1 --disable-gpu-shader-disk-cache");
}

TEST(OpenWindowWin32, StartsTheFirstCandidateThatExists) {
  TempDir tmp;
  const std::string programs = tmp.Path() + "\\Program Files";
  const std::string chrome = programs + "\\Google\\Chrome\\Application\\chrome.exe";
  pel::testing::MakeDirs(programs + "\\Google\\Chrome\\Application");
  ASSERT_TRUE(CopyFileW(fs::path(PELLARUND_STANDIN).wstring().c_str(), fs::u8path(chrome).wstring().c_str(), FALSE));
  SetEnvironmentVariableW(L"PELLARUND_STANDIN_SECONDS", L"0");
  auto closed = std::make_shared<ClosedSignal>();
  const std::string data = tmp.Path() + "\\my data";
  const std::string address = "http://127.0.0.1:4242/#0123456789abcdef0123456789abcdef";
  // Edge is missing from the folder; Chrome is next.
  ASSERT_TRUE(OpenWindow(data, address, closed, EnvOf({{"ProgramFiles", programs}})));
  const std::string ended = programs + "\\Google\\Chrome\\Application\\ended";
  for (int i = 0; i < 200 && !fs::exists(fs::u8path(ended)); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(fs::u8path(ended)));
  EXPECT_EQ(pel::testing::ReadFileText(chrome + ".args"),
            "--app=" + address + "\n--user-data-dir=" + data + "\\ui-profile" +
                "\n--no-first-run\n--no-default-browser-check\n--window-size=1180,820\n--disable-extensions\n"
                "--disable-component-update\n--disable-sync\n--disable-background-networking\n"
                "--disk-cache-size=1\n--disable-gpu-shader-disk-cache\n");
  // Ended within 5 seconds: it handed the address on, the app stays.
  EXPECT_FALSE(closed->WaitFor(200ms));
}

TEST(OpenWindowWin32, NoCandidateStarts) {
  TempDir tmp;
  auto closed = std::make_shared<ClosedSignal>();
  EXPECT_FALSE(OpenWindow(tmp.Path(), "http://127.0.0.1:1/#t", closed,
                          EnvOf({{"ProgramFiles", tmp.Path() + "\\none"}, {"LOCALAPPDATA", tmp.Path()}})));
}

}  // namespace
}  // namespace pel::window
