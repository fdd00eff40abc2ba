// The desktop app's server from end to end: the built binary with a
// temporary home and data folder, driven over HTTP like the page drives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "tests/testutil.h"

namespace pel {
namespace {

using json = nlohmann::json;
using testing::TempDir;
using testing::WriteFile;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(home);
    testing::MakeDirs(bin);
  }
  std::map<std::string, std::string> env() const {
    // Only the stubs on PATH and no display: no window and no app-mode
    // browser can open, so a start without --no-window uses the default one.
    return {{"HOME", home}, {"XDG_DATA_HOME", data}, {"TZ", "UTC"}, {"PATH", bin}};
  }
  // A program on PATH that appends its arguments, one per line, to a file.
  void stub(const std::string& name) {
    const std::string path = bin + "/" + name;
    WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + tmp / (name + ".log") +
                        "'\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::unique_ptr<testing::BackgroundProcess> launch(std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return std::make_unique<testing::BackgroundProcess>(args, env());
  }

  TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "data";
  std::string bin = tmp / "bin";
};

// The page's view of a running server.
struct Page {
  std::string host;
  int port = 0;
  std::string token;

  explicit Page(const std::string& address) {
    std::smatch m;
    if (std::regex_match(address, m, std::regex(R"(http://(127\.0\.0\.1:(\d+))/#([0-9a-f]{32}))"))) {
      host = m[1];
      port = std::stoi(m[2]);
      token = m[3];
    }
  }
  // The answer, or nullopt when none came.
  static std::optional<testing::HttpAnswer> answered(testing::HttpAnswer a) {
    return a.status ? std::optional(std::move(a)) : std::nullopt;
  }
  std::optional<testing::HttpAnswer> get(const std::string& path, bool with_token = true) const {
    return answered(testing::HttpCall(port, "GET", path,
                                      with_token ? std::vector{"X-Token: " + token} : std::vector<std::string>{}));
  }
  std::optional<testing::HttpAnswer> post(const std::string& path, const json& body) const {
    return answered(
        testing::HttpCall(port, "POST", path, {"X-Token: " + token, "Content-Type: application/json"}, body.dump()));
  }
  json state() const {
    const auto r = get("/api/state");
    return r && r->status == 200 ? json::parse(r->body) : json();
  }
  json afterScan() const {
    for (int i = 0; i < 1500; ++i) {
      json s = state();
      if (s.is_object() && !s["scanning"].get<bool>()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return json();
  }
};

TEST_F(UiTest, NoWindowPrintsTheAddressAndServesUntilStopped) {
  WriteFile(home + "/code/app/package-lock.json", "{}");
  WriteFile(home + "/code/app/node_modules/dep/index.js", std::string(20000, 'x'));
  const std::string modules = home + "/code/app/node_modules";
  auto app = launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  ASSERT_GT(page.port, 0) << *line;

  // The page itself needs no token; everything else does.
  const auto doc = page.get("/", false);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, 200);
  EXPECT_EQ(page.get("/api/state", false)->status, 403);

  // Scan, plan, move, see it gone, undo.
  ASSERT_EQ(page.post("/api/scan", {{"roots", json::array()}})->status, 202);
  json s = page.afterScan();
  ASSERT_TRUE(s.contains("scan")) << s.dump();
  EXPECT_EQ(s["scan_error"], "");
  const auto plan = page.post("/api/plan", {{"paths", {modules}}});
  ASSERT_EQ(plan->status, 200) << plan->body;
  EXPECT_EQ(json::parse(plan->body)[0]["Path"], modules);
  const auto moved = page.post("/api/clean", {{"paths", {modules}}});
  ASSERT_EQ(moved->status, 200) << moved->body;
  const json result = json::parse(moved->body);
  ASSERT_EQ(result["moved"].size(), 1u);
  EXPECT_EQ(result["failed"], json::array());
  EXPECT_FALSE(std::filesystem::exists(modules));
  s = page.state();
  EXPECT_EQ(s["quarantine"].size(), 1u);
  for (const json& item : s["scan"]["items"]) EXPECT_NE(item["path"], modules);
  const auto restored = page.post("/api/restore", {{"ids", {result["moved"][0]["id"]}}});
  EXPECT_EQ(restored->body, "{\"restored\":1}\n");
  EXPECT_TRUE(std::filesystem::exists(modules + "/dep/index.js"));

  // Nothing else was printed, and the program runs on.
  EXPECT_EQ(app->Pending(std::chrono::milliseconds(200)), "");
  EXPECT_FALSE(app->WaitExit(std::chrono::milliseconds(500)));
}

// Without a display the app prints its address and a hint at once, and
// serves; no browser is tried.
TEST_F(UiTest, WithoutArgumentsOrFlagsTheAppServesItsAddress) {
  stub("xdg-open");
  stub("chromium");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"ui"}}) {
    auto app = launch(args);
    const auto line = app->ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(line) << "no Open line";
    ASSERT_TRUE(line->starts_with("Open ")) << *line;
    const auto hint = app->ReadLine(std::chrono::seconds(5));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->starts_with("No display to open a window on.")) << *hint;
    EXPECT_NE(hint->find("\"pellarund ui --no-window\" keeps the server up"), std::string::npos) << *hint;
    const Page page(line->substr(5));
    ASSERT_GT(page.port, 0) << *line;
    EXPECT_EQ(page.state()["scanning"], false);
    // It waits by the idle rule, which takes two minutes: stopped here.
    EXPECT_FALSE(app->WaitExit(std::chrono::milliseconds(300)));
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "xdg-open.log"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "chromium.log"));
}

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when absent.
long statusKiB(int pid, const std::string& field) {
  const std::string status = testing::ReadFileText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\n" + field + ":");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 2));
}

size_t openDescriptors(int pid) {
  const auto fds = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<size_t>(std::distance(std::filesystem::begin(fds), std::filesystem::end(fds)));
}

// Any local program can reach the server: clients that send their heads a
// byte a second must not keep the page's requests from being answered.
TEST_F(UiTest, SlowHeadsDoNotStarveThePage) {
  auto app = launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  ASSERT_GT(page.port, 0) << *line;
  const size_t idle_descriptors = openDescriptors(app->pid());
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
  EXPECT_GT(openDescriptors(app->pid()), idle_descriptors + 200);
}

// Floods of header bytes from clients without a token: the server reads at
// most a head's worth of each, so its memory stays where it was.
TEST_F(UiTest, HeaderFloodsCostTheServerNoMemory) {
  auto app = launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  ASSERT_GT(page.port, 0) << *line;
  ASSERT_TRUE(page.get("/api/state"));  // everything a request touches is in place
  const long rss = statusKiB(app->pid(), "VmRSS"), peak = statusKiB(app->pid(), "VmHWM");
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
  EXPECT_LE(statusKiB(app->pid(), "VmHWM"), std::max(peak, rss + kSlackKiB));
  EXPECT_LE(statusKiB(app->pid(), "VmRSS"), rss + kSlackKiB);
  const auto after = page.get("/api/state");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Both front ends keep the last scan the same way: a clean in a terminal
// takes the moved item out of the stored last scan, so the app opened next
// shows it gone without a rescan, and the item left behind stays; so does
// the app already open.
TEST_F(UiTest, TerminalCleanLeavesTheMovedItemOutOfTheNextAppsScan) {
  const std::string moved = home + "/one/node_modules", kept = home + "/two/node_modules";
  for (const std::string& modules : {moved, kept}) {
    WriteFile(std::filesystem::path(modules).parent_path().string() + "/package-lock.json", "{}");
    WriteFile(modules + "/dep/index.js", std::string(20000, 'x'));
  }
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, env());
  };
  const testing::ProcessResult scanned = run({"scan", "--root", home});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const testing::ProcessResult cleaned = run({"clean", "--yes", moved});
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  ASSERT_FALSE(std::filesystem::exists(moved));

  const auto paths_of = [](const json& scan) {
    std::vector<std::string> paths;
    for (const json& item : scan["items"]) paths.push_back(item["path"]);
    return paths;
  };
  const json stored = json::parse(testing::ReadFileText(data + "/pellarund/last-scan.json"));
  EXPECT_EQ(paths_of(stored), std::vector<std::string>{kept});

  auto app = launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  json state = page.state();
  ASSERT_TRUE(state.contains("scan")) << state.dump();
  EXPECT_EQ(paths_of(state["scan"]), std::vector<std::string>{kept});
  EXPECT_EQ(state["quarantine"].size(), 1u);

  // The running app serves its last scan from memory; a clean in a
  // terminal meanwhile shows at its next request.
  const testing::ProcessResult again = run({"clean", "--yes", kept});
  ASSERT_EQ(again.status, 0) << again.err;
  state = page.state();
  EXPECT_EQ(paths_of(state["scan"]), std::vector<std::string>{});
  EXPECT_EQ(state["quarantine"].size(), 2u);
}

}  // namespace
}  // namespace pel
