// POST /api/scan and the state it leaves: one scan at a time, progress
// counters, errors, and the refusals while a scan runs.
#include <condition_variable>

#include "server/fixture_test.h"
#include "server/handlers.h"

namespace pel::ui {
namespace {

using uitest::json;
using uitest::Reply;

// A scan that reports progress and then waits until the test lets it end.
class GatedScan {
 public:
  app::session::scanOutcome run(const std::vector<std::string>& roots, const scan::ProgressFn& progress) {
    {
      std::lock_guard lock(mu_);
      roots_.push_back(roots);
    }
    progress(1, 10);
    progress(3, 40);
    std::unique_lock lock(mu_);
    released_.wait(lock, [this] { return outcome_.has_value(); });
    app::session::scanOutcome done{scan::Result{}, *outcome_ ? std::nullopt : std::optional(outcome_->error())};
    outcome_.reset();
    return done;
  }
  void finish(Status outcome) {
    std::lock_guard lock(mu_);
    outcome_ = outcome;
    released_.notify_all();
  }
  std::vector<std::vector<std::string>> roots() {
    std::lock_guard lock(mu_);
    return roots_;
  }

 private:
  std::mutex mu_;
  std::condition_variable released_;
  std::optional<Status> outcome_;
  std::vector<std::vector<std::string>> roots_;
};

class ScanApiTest : public uitest::ServerTest {
 protected:
  void startGated() {
    Surroundings surroundings;
    surroundings.scan = [this](const std::vector<std::string>& roots, scan::ProgressFn progress) {
      return gate.run(roots, progress);
    };
    start(std::move(surroundings));
  }
  // Polls the state until the predicate holds (at most a minute).
  json stateWhen(const std::function<bool(const json&)>& holds) {
    for (int i = 0; i < 3000; ++i) {
      const json s = state();
      if (s.is_object() && holds(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "state never reached";
    return json();
  }
  GatedScan gate;
};

TEST_F(ScanApiTest, RelativeRootsAreRefusedBeforeAnythingStarts) {
  startGated();
  // The example is a full path of the platform the program runs on.
  EXPECT_STREQ(api::fullPathExample(paths::PathStyle::Windows), "D:\\");
  EXPECT_STREQ(api::fullPathExample(paths::PathStyle::Posix), "/home/me/code");
  const std::string example = api::fullPathExample(paths::kNativeStyle);
  Reply r = post("/api/scan", R"({"roots":["code"]})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "code: use a full path, like " + example + "\n");
  r = post("/api/scan", R"({"roots":["/srv","./x"]})");
  EXPECT_EQ(r.body, "./x: use a full path, like " + example + "\n");
  r = post("/api/scan", R"({"roots":[""]})");
  EXPECT_EQ(r.body, ": use a full path, like " + example + "\n");
  r = post("/api/scan", R"({"roots":"/srv"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(r.body.starts_with("bad request: roots must be a list")) << r.body;
  EXPECT_TRUE(gate.roots().empty());
  EXPECT_FALSE(state()["scanning"].get<bool>());
}

TEST_F(ScanApiTest, OneScanAtATimeWithProgressAndErrors) {
  startGated();
  Reply r = post("/api/scan", R"({"Roots":["/srv/a"]})");
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(post("/api/scan", "{}").body, "a scan is already running\n");
  json s = stateWhen([](const json& s) { return s["found"] == 3; });
  EXPECT_EQ(s["scanning"], true);
  EXPECT_EQ(s["dirs"], 40);

  // Moves wait for the scan; bad bodies are still bad; restores may run.
  for (const char* path : {"/api/plan", "/api/clean", "/api/delete"}) {
    r = post(path, R"({"paths":["/x"]})");
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.body, "wait for the scan to finish\n") << path;
    EXPECT_EQ(post(path, "not json").status, 400) << path;
  }
  r = post("/api/restore", R"({"ids":[]})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"restored\":0}\n");

  // A running scan keeps the server awake however long it takes.
  advance(std::chrono::hours(1));
  EXPECT_FALSE(server().idle());

  gate.finish(Fail("HOME is not set"));
  s = stateWhen([](const json& s) { return !s["scanning"].get<bool>(); });
  EXPECT_EQ(s["scan_error"], "HOME is not set");
  EXPECT_EQ(s["found"], 3) << "counters keep their last values";
  EXPECT_FALSE(s.contains("scan"));

  // The next scan clears the error; an empty list means the default roots.
  EXPECT_EQ(post("/api/scan", R"({"roots":[]})").status, 202);
  s = stateWhen([](const json& s) { return s["scanning"].get<bool>(); });
  EXPECT_EQ(s["scan_error"], "");
  gate.finish(Ok());
  s = stateWhen([](const json& s) { return !s["scanning"].get<bool>(); });
  EXPECT_EQ(s["scan_error"], "");
  EXPECT_EQ(gate.roots(), (std::vector<std::vector<std::string>>{{"/srv/a"}, {}}));
  advance(uiServer::kIdleAfter + std::chrono::seconds(1));
  EXPECT_TRUE(server().idle());
}

TEST_F(ScanApiTest, RealScanOfTheHomeFolder) {
  pel::testing::WriteFile(home + "/code/web/package-lock.json", "{}");
  pel::testing::WriteFile(home + "/code/web/node_modules/left-pad/index.js", std::string(5000, 'x'));
  start();
  ASSERT_EQ(post("/api/scan", "{}").status, 202);
  const json s = waitForScan();
  EXPECT_EQ(s["scan_error"], "");
  EXPECT_GE(s["found"].get<int>(), 1);
  EXPECT_GT(s["dirs"].get<int>(), 2);
  ASSERT_TRUE(s.contains("scan")) << s.dump();
  EXPECT_EQ(s["scan"]["roots"], json::array({home}));
  bool listed = false;
  for (const json& item : s["scan"]["items"]) listed = listed || item["path"] == home + "/code/web/node_modules";
  EXPECT_TRUE(listed) << s["scan"].dump();
  EXPECT_TRUE(s["growth"].is_null());
  EXPECT_TRUE(std::filesystem::exists(data + "/pellarund/last-scan.json"));
}

TEST_F(ScanApiTest, FailedScanAndUnreadableLastScanShowAsErrors) {
  start();
  unsetenv("HOME");
  ASSERT_EQ(post("/api/scan", "{}").status, 202);
  json s = waitForScan();
  EXPECT_EQ(s["scan_error"], "HOME is not set");
  EXPECT_EQ(s["home"], "");
  pel::testing::WriteFile(data + "/pellarund/last-scan.json", "{\"items\":");
  s = state();
  EXPECT_TRUE(s["scan_error"].get<std::string>().starts_with("last scan is unreadable, scan again: ")) << s.dump();
  EXPECT_FALSE(s.contains("scan"));
  EXPECT_FALSE(s.contains("growth"));
}

}  // namespace
}  // namespace pel::ui
