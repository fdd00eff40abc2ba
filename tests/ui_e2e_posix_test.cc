// The desktop app's cases that only POSIX can run: a start with no display
// (Windows always has one) and stand-in browsers written as shell scripts,
// and the server's descriptors and memory read from /proc.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testutil.h"
#include "tests/ui_e2e_fixture.h"

namespace pel {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when absent.
long StatusKiB(int pid, const std::string& field) {
  const std::string status = testing::ReadFileText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\n" + field + ":");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 2));
}

size_t OpenDescriptors(int pid) {
  const auto fds = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<size_t>(std::distance(std::filesystem::begin(fds), std::filesystem::end(fds)));
}

// Without a display the app prints its address and a hint at once, and
// serves; no browser is tried.
TEST_F(UiTest, WithoutArgumentsOrFlagsTheAppServesItsAddress) {
  Stub("xdg-open");
  Stub("chromium");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"ui"}}) {
    auto app = Launch(args);
    const auto line = app->ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(line) << "no Open line";
    ASSERT_TRUE(line->starts_with("Open ")) << *line;
    const auto hint = app->ReadLine(std::chrono::seconds(5));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->starts_with("No display to open a window on.")) << *hint;
    EXPECT_NE(hint->find("\"pellarund ui --no-window\" keeps the server up"), std::string::npos) << *hint;
    const Page page(line->substr(5));
    ASSERT_GT(page.port, 0) << *line;
    EXPECT_EQ(page.State()["scanning"], false);
    // It waits by the idle rule, which takes two minutes: stopped here.
    EXPECT_FALSE(app->WaitExit(std::chrono::milliseconds(300)));
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "xdg-open.log"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "chromium.log"));
}

// Any local program can reach the server: clients that send their heads a
// byte a second must not keep the page's requests from being answered.
TEST_F(UiTest, SlowHeadsDoNotStarveThePage) {
  auto app = Launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  ASSERT_GT(page.port, 0) << *line;
  const size_t idle_descriptors = OpenDescriptors(app->Pid());
  testing::TrickleConnections slow(page.port, 300,
                                   "GET /api/state HTTP/1.1\r\nHost: " + page.host + "\r\nX-Token: " + page.token);
  for (int second = 0; second < 4; ++second) {
    slow.Step();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Answered at once; the bound only keeps a failing run short.
    const auto r =
        testing::HttpCall(page.port, "GET", "/api/state", {"X-Token: " + page.token}, "", std::chrono::seconds(5));
    EXPECT_EQ(r.status, 200) << "after " << second + 1 << " s";
  }
  // The server held hundreds of them meanwhile, not a handful.
  EXPECT_GT(OpenDescriptors(app->Pid()), idle_descriptors + 200);
}

// Floods of header bytes from clients without a token: the server reads at
// most a head's worth of each, so its memory stays where it was.
TEST_F(UiTest, HeaderFloodsCostTheServerNoMemory) {
  auto app = Launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  ASSERT_GT(page.port, 0) << *line;
  ASSERT_TRUE(page.Get("/api/state"));  // everything a request touches is in place
  const long rss = StatusKiB(app->Pid(), "VmRSS"), peak = StatusKiB(app->Pid(), "VmHWM");
  ASSERT_GT(rss, 0);

  constexpr size_t kFlood = 64 << 20;
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(page.port) + "\r\n";
  std::string one_line = head + "X-Flood: ", many_lines = head;
  one_line.resize(kFlood, 'x');
  while (many_lines.size() < kFlood) many_lines += "X-Flood: y\r\n";
  std::vector<std::thread> floods;
  for (int i = 0; i < 8; ++i)
    floods.emplace_back(
        [&, i] { testing::RawExchange(page.port, i % 2 ? one_line : many_lines, std::chrono::seconds(10)); });
  for (auto& flood : floods) flood.join();

  constexpr long kSlackKiB = 8 * 1024;
  EXPECT_LE(StatusKiB(app->Pid(), "VmHWM"), std::max(peak, rss + kSlackKiB));
  EXPECT_LE(StatusKiB(app->Pid(), "VmRSS"), rss + kSlackKiB);
  const auto after = page.Get("/api/state");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

}  // namespace
}  // namespace pel
