// End-to-end tests of the app window: the built program on a real server,
// shown in the native window on a virtual display, in a stand-in app-mode
// browser, or through a stand-in default browser.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "tests/desktop_util.h"
#include "tests/testutil.h"

namespace pel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::GroupProcess;
using testing::ReadFileText;
using testing::TempDir;

using Clock = std::chrono::steady_clock;

// Polls until check() holds or the timeout passes; true when it held.
template <class Check>
bool Eventually(std::chrono::milliseconds timeout, Check check) {
  const auto deadline = Clock::now() + timeout;
  while (!check()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// A display that cannot be opened: the native window fails, the browsers
// are tried.
constexpr const char* kNoSuchDisplay = ":65000";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(home_ + "/code/app/node_modules/left-pad");
    testing::WriteFile(home_ + "/code/app/package.json", "{}");
    testing::WriteFile(home_ + "/code/app/node_modules/left-pad/index.js", std::string(100000, 'x'));
    testing::MakeDirs(bin_);
  }

  // The program's environment: no display unless one is given, and a search
  // path holding only the stand-ins of the test.
  std::map<std::string, std::string> Env(const std::string& display = "") const {
    std::map<std::string, std::string> vars = {{"HOME", home_}, {"XDG_DATA_HOME", data_home_}, {"PATH", bin_}};
    if (!display.empty()) vars["DISPLAY"] = display;
    return vars;
  }

  // A program on the search path that records its arguments, one per line,
  // in NAME.args, then stays for the given seconds.
  void StandIn(const std::string& name, int seconds) const {
    const std::string path = bin_ + "/" + name;
    testing::WriteFile(path,
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n/bin/sleep " + std::to_string(seconds) + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  std::vector<std::string> ArgsOf(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFileText(bin_ + "/" + name + ".args"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<GroupProcess> Start(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& vars) const {
    std::vector<std::string> argv = {testing::BinaryPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<GroupProcess>(argv, vars, out_file_, err_file_);
  }

  // The page address from the "Open" line, once the program printed it
  // and the hint after it.
  std::string OpenLineAddress(const std::string& hint) const {
    std::string address;
    Eventually(20s, [&] {
      std::smatch m;
      const std::string out = fs::exists(out_file_) ? ReadFileText(out_file_) : "";
      static const std::regex kLine(R"(^Open (http://127\.0\.0\.1:[0-9]+/#[0-9a-f]{32})\n([^\n]*)\n$)");
      if (std::regex_match(out, m, kLine) && m[2] == hint) address = m[1];
      return !address.empty();
    });
    return address;
  }

  TempDir tmp_;
  std::string home_ = tmp_ / "home";
  std::string data_home_ = tmp_ / "share";
  std::string data_ = data_home_ + "/pellarund";
  std::string bin_ = tmp_ / "bin";
  std::string out_file_ = tmp_ / "out.txt";
  std::string err_file_ = tmp_ / "err.txt";
};

// Without a display (an SSH session) no window and no browser is tried: the
// address and the hint come at once.
TEST_F(WindowTest, NoDisplayPrintsTheAddressAndTheHintAtOnce) {
  StandIn("chromium", 60);
  StandIn("xdg-open", 0);
  auto app = Start({}, Env());
  const std::string address = OpenLineAddress(
      "No display to open a window on. The app stops about 2 minutes after its page was last open; "
      "\"pellarund ui --no-window\" keeps the server up.");
  ASSERT_FALSE(address.empty()) << ReadFileText(out_file_) << ReadFileText(err_file_);
  EXPECT_FALSE(fs::exists(bin_ + "/chromium.args"));
  EXPECT_FALSE(fs::exists(bin_ + "/xdg-open.args"));
  // Only the idle rule ends the program now.
  EXPECT_FALSE(app->WaitFor(1s));
}

// An app-mode browser that fails at once (it cannot open a window) leaves
// the user the address and the hint.
TEST_F(WindowTest, FailingAppModeBrowserPrintsTheAddress) {
  testing::WriteFile(bin_ + "/chromium", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 1\n");
  fs::permissions(bin_ + "/chromium", fs::perms::owner_all);
  auto app = Start({"ui"}, Env(kNoSuchDisplay));
  const std::string address = OpenLineAddress(
      "The browser could not open the app's window. The app stops about 2 minutes after its page was last open; "
      "\"pellarund ui --no-window\" keeps the server up.");
  ASSERT_FALSE(address.empty()) << ReadFileText(out_file_) << ReadFileText(err_file_);
  EXPECT_TRUE(ArgsOf("chromium").front().starts_with("--app=file://")) << ArgsOf("chromium").front();
  EXPECT_FALSE(app->WaitFor(1s));
}

// The app-mode browser gets the app arguments in order; a browser that
// leaves within 5 seconds of its start does not end the program, one that
// leaves later ends it at once (not at the next 10-second tick).
TEST_F(WindowTest, AppModeBrowserAndTheFiveSecondRule) {
  StandIn("chromium", 6);
  StandIn("google-chrome", 3);  // earlier in the candidate order
  // The two runs share nothing but the stand-ins; each needs its own
  // search path to pick its browser.
  const std::string bin_late = tmp_ / "bin-late";
  testing::MakeDirs(bin_late);
  fs::copy_file(bin_ + "/chromium", bin_late + "/chromium");
  auto early_env = Env(kNoSuchDisplay);
  auto late_env = Env(kNoSuchDisplay);
  late_env["PATH"] = bin_late;
  late_env["XDG_DATA_HOME"] = tmp_ / "share-late";

  auto early = Start({"ui"}, early_env);
  auto late = std::make_unique<GroupProcess>(std::vector<std::string>{testing::BinaryPath(), "ui"}, late_env,
                                             tmp_ / "late-out.txt", tmp_ / "late-err.txt");
  // Measured from the browser's start, which a failing native window
  // delays by a few seconds under the sanitizers.
  ASSERT_TRUE(Eventually(20s, [&] { return fs::exists(bin_late + "/chromium.args"); }));
  const auto browser_started = Clock::now();
  const auto status = late->WaitFor(20s);
  ASSERT_TRUE(status) << ReadFileText(tmp_ / "late-err.txt");
  EXPECT_EQ(*status, 0);
  EXPECT_LT(Clock::now() - browser_started, 9s) << "ended by a tick, not by the closed signal";
  EXPECT_EQ(ReadFileText(tmp_ / "late-out.txt"), "");  // no "Open" line
  EXPECT_TRUE(fs::is_empty(tmp_ / "share-late/pellarund/launch")) << "the launch file goes with its program";
  // The browser that left after 3 seconds did not end its program.
  EXPECT_FALSE(early->WaitFor(0ms));

  // The browser is sent to a launch file, never to the address with its
  // token: any local user can read a program's arguments.
  const std::vector<std::string> args = ArgsOf("google-chrome");
  ASSERT_EQ(args.size(), 11u);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(args[0], m, std::regex("--app=file://(" + data_ + R"(/launch/open-[0-9a-f]{16}\.html))")))
      << args[0];
  const std::string launch = ReadFileText(m[1]);
  EXPECT_TRUE(std::regex_search(launch, std::regex(R"(url=http://127\.0\.0\.1:[0-9]+/#[0-9a-f]{32}")"))) << launch;
  for (const std::string& arg : args) EXPECT_EQ(arg.find('#'), std::string::npos) << arg;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "--user-data-dir=" + data_ + "/ui-profile", "--no-first-run", "--no-default-browser-check",
                      "--window-size=1180,820", "--disable-extensions", "--disable-component-update", "--disable-sync",
                      "--disable-background-networking", "--disk-cache-size=1", "--disable-gpu-shader-disk-cache"}));
  EXPECT_EQ(ReadFileText(out_file_), "");
}

// A stop by signal takes the launch file, which holds the token, with it,
// and ends the program as that signal does. A signal the program was
// started ignoring (a background job of a script) stays ignored.
TEST_F(WindowTest, StopSignalsTakeTheLaunchFileWithThem) {
  StandIn("chromium", 60);
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    struct sigaction inherited {};
    sigaction(signal_number, nullptr, &inherited);
    const bool ignored = inherited.sa_handler == SIG_IGN;
    auto vars = Env(kNoSuchDisplay);
    vars["XDG_DATA_HOME"] = tmp_ / ("share-" + std::to_string(signal_number));
    const std::string launch = vars["XDG_DATA_HOME"] + "/pellarund/launch";
    fs::remove(bin_ + "/chromium.args");

    auto app = Start({"ui"}, vars);
    // The browser is started with the launch file already written.
    ASSERT_TRUE(Eventually(20s, [&] { return fs::exists(bin_ + "/chromium.args"); })) << ReadFileText(err_file_);
    ASSERT_FALSE(fs::is_empty(launch));
    ASSERT_EQ(kill(app->Pid(), signal_number), 0);
    if (ignored) {
      EXPECT_FALSE(app->WaitFor(1s));
      continue;
    }
    const auto status = app->WaitFor(20s);
    ASSERT_TRUE(status) << "still running after the signal";
    EXPECT_EQ(*status, 128 + signal_number) << ReadFileText(err_file_);
    EXPECT_TRUE(fs::is_empty(launch));
  }
}

// Reads inotify events until one names file or the timeout passes.
bool WaitForOpen(int inotify_fd, const std::string& file, std::chrono::milliseconds timeout) {
  alignas(inotify_event) char buffer[4096];
  return Eventually(timeout, [&] {
    const ssize_t n = read(inotify_fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && file == event->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return false;
  });
}

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
};

Geometry GeometryOf(const std::string& display, const std::string& window) {
  Geometry g;
  for (const std::string& line : testing::RunOnDisplay(display, {"xdotool", "getwindowgeometry", "--shell", window})) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// Colours and mean brightness (0..1) of a part of a screenshot.
struct Look {
  int colours = 0;
  double mean = 0;
};

Look LookOf(const std::string& png, const Geometry& g) {
  const std::string crop =
      std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y);
  const testing::ProcessResult r =
      testing::RunProcess({"/usr/bin/convert", png, "-crop", crop, "+repage", "-format", "%k %[fx:mean]", "info:"},
                          {{"PATH", "/usr/bin:/bin"}});
  Look look;
  std::istringstream(r.out) >> look.colours >> look.mean;
  return look;
}

// A local-storage store of an earlier run (another port), as WebKit keeps
// it, holding the page's setting "mode" = "dark".
void SeedDarkMode(const std::string& data) {
  testing::MakeDirs(data + "/webview/localstorage");
  const std::string store = data + "/webview/localstorage/http_127.0.0.1_1.localstorage";
  const testing::ProcessResult r = testing::RunProcess(
      {"/usr/bin/python3", "-c",
       "import sqlite3, sys\n"
       "c = sqlite3.connect(sys.argv[1])\n"
       "c.execute('CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT "
       "FAIL)')\n"
       "c.execute('INSERT INTO ItemTable VALUES (?, ?)', ('mode', 'dark'.encode('utf-16-le')))\n"
       "c.commit()\n",
       store},
      {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
}

// The native window on a virtual display: it opens centred at its size on
// the real server, its page asks the server for the state with the token,
// it shows the page (in the dark look the previous run stored), it keeps its
// minimum size, and closing it ends the program at once.
TEST_F(WindowTest, NativeWindowOnAVirtualDisplay) {
  testing::VirtualDisplay display;
  ASSERT_TRUE(display.Available()) << "Xvfb is needed (scripts/setup installs it)";
  StandIn("chromium", 60);  // must not be used: the native window is there

  // A last scan, which only the state answer reads: its opening proves that
  // a request passed the token guard.
  const testing::ProcessResult scan =
      testing::RunProcess({testing::BinaryPath(), "scan", "--root", home_ + "/code"}, Env());
  ASSERT_EQ(scan.status, 0) << scan.err;
  ASSERT_TRUE(fs::exists(data_ + "/last-scan.json"));
  SeedDarkMode(data_);
  const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_fd, 0);
  ASSERT_GE(inotify_add_watch(inotify_fd, data_.c_str(), IN_OPEN), 0);

  auto app = Start({}, Env(display.Name()));  // a start without arguments
  std::string window;
  ASSERT_TRUE(Eventually(30s, [&] {
    const auto found =
        testing::RunOnDisplay(display.Name(), {"xdotool", "search", "--onlyvisible", "--classname", "pellarund"});
    if (!found.empty()) window = found.front();
    return !window.empty();
  })) << ReadFileText(err_file_);
  EXPECT_TRUE(WaitForOpen(inotify_fd, "last-scan.json", 30s)) << "no state request passed the guard";
  close(inotify_fd);

  const Geometry g = GeometryOf(display.Name(), window);
  EXPECT_EQ(g.width, 1200);
  EXPECT_EQ(g.height, 820);
  EXPECT_EQ(g.x, (1600 - 1200) / 2);
  EXPECT_EQ(g.y, (1000 - 820) / 2);

  // The page paints some time after the window maps.
  // Kept after the run for a person to look at, beside the page's shots.
  const char* shots_env = std::getenv("PELLARUND_SHOTS");
  const fs::path shots = shots_env ? fs::path(shots_env) : fs::temp_directory_path() / "pellarund-shots";
  fs::create_directories(shots);
  const std::string shot = (shots / "native-window.png").string();
  Look look;
  Eventually(30s, [&] {
    testing::RunOnDisplay(display.Name(), {"import", "-window", "root", shot});
    look = LookOf(shot, g);
    return look.colours > 50;
  });
  EXPECT_GT(look.colours, 50) << "a blank window: " << shot;
  EXPECT_LT(look.mean, 0.4) << "the stored dark look was not found again: " << shot;

  // The mark as the window icon: 256 x 256, in the accent colour (ARGB).
  const auto icon = testing::RunOnDisplay(display.Name(), {"xprop", "-notype", "-id", window, "32c", "_NET_WM_ICON"});
  ASSERT_FALSE(icon.empty());
  EXPECT_TRUE(icon.front().starts_with("_NET_WM_ICON = 256, 256, ")) << icon.front().substr(0, 80);
  EXPECT_NE(icon.front().find(std::to_string(0xFFFC6B33u)), std::string::npos);

  testing::RunOnDisplay(display.Name(), {"xdotool", "windowsize", window, "400", "300"});
  Geometry small;
  Eventually(3s, [&] {
    small = GeometryOf(display.Name(), window);
    return small.width == 880 && small.height == 560;
  });
  EXPECT_EQ(small.width, 880);
  EXPECT_EQ(small.height, 560);

  ASSERT_TRUE(testing::RequestWindowClose(display.Name(), std::stoul(window)));
  const auto closed_at = Clock::now();
  const auto limit = 2s * testing::SanitizerSlowdown();
  const auto status = app->WaitFor(limit);
  ASSERT_TRUE(status) << "still running " << limit.count() << " s after the window closed";
  EXPECT_EQ(*status, 0) << ReadFileText(err_file_);
  EXPECT_LT(Clock::now() - closed_at, limit);
  // Nothing of it stays behind: the engine's helper processes end too.
  EXPECT_TRUE(Eventually(2s, [&] { return kill(-app->Pid(), 0) != 0; }));
  EXPECT_EQ(ReadFileText(out_file_), "");
  EXPECT_FALSE(fs::exists(bin_ + "/chromium.args"));
}

}  // namespace
}  // namespace pel
