// One run of the app without the native window: the "Open" line, the
// default browser sent to the launch file, and the end by the idle rule (on
// a fast clock).
#include "cli/ui.h"

#include <filesystem>
#include <regex>

#include "server/fixture_test.h"

namespace pel::cli {
namespace {

class AppTest : public server::uitest::ServerTest {};

TEST_F(AppTest, OpenLineBrowserThenIdleEnd) {
  // Two thousand seconds pass for every real one: idle after about 60 ms.
  const TimePoint start = Now();
  const auto real_start = std::chrono::steady_clock::now();
  AppRun run;
  run.out = std::tmpfile();
  run.surroundings.clock = [=] { return start + (std::chrono::steady_clock::now() - real_start) * 2000; };
  // Neither the native window nor an app-mode browser is at hand.
  run.window.native_window = [](const std::string&, const std::string&) { return false; };
  run.window.env = pel::testing::EnvOf({{"PATH", ""}, {"DISPLAY", ":0"}});
  run.window.open_browser = [this](const std::string& address) { opened_.Add(address); };
  run.window.tick = std::chrono::milliseconds(10);
  ASSERT_TRUE(RunApp(*session_, run));
  const std::string out = pel::testing::ReadStream(run.out);
  std::fclose(run.out);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, std::regex("Open (http://127\\.0\\.0\\.1:\\d+/#([0-9a-f]{32}))\n"))) << out;
  // The browser gets the launch file, never the address with its token; the
  // file is gone once the app has ended.
  const std::vector<std::string> opened_now = opened_.All();
  ASSERT_EQ(opened_now.size(), 1u);
  EXPECT_TRUE(opened_now[0].starts_with("file://")) << opened_now[0];
  EXPECT_EQ(opened_now[0].find(m[2].str()), std::string::npos) << opened_now[0];
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(session_->DataDir()) / "launch"));
}

}  // namespace
}  // namespace pel::cli
