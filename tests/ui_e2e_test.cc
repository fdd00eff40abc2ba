// The desktop app's server from end to end: the built binary with a
// temporary home and data folder, driven over HTTP like the page drives it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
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
  httplib::Result get(const std::string& path) const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    return c.Get(path.c_str(), httplib::Headers{{"X-Token", token}});
  }
  httplib::Result post(const std::string& path, const json& body) const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    return c.Post(path.c_str(), httplib::Headers{{"X-Token", token}}, body.dump(), "application/json");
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
  httplib::Client plain("127.0.0.1", page.port);
  const auto doc = plain.Get("/");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, 200);
  EXPECT_EQ(plain.Get("/api/state")->status, 403);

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

}  // namespace
}  // namespace pel
