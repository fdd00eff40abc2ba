// POST /api/scan and the state it leaves: one scan at a time, progress
// counters, errors, and the refusals while a scan runs.
#include <condition_variable>

#include "server/fixture_test.h"
#include "server/handlers.h"

namespace pel::server {
namespace {

using uitest::Json;
using uitest::Reply;

// A scan that reports progress and then waits until the test lets it end.
class GatedScan {
 public:
  // Records the roots under the lock, reports two progress steps (found 1 with dirs 10, then found
  // 3 with dirs 40), and then blocks until Finish supplies an outcome. Tests wait for found == 3
  // to know that both steps have landed.
  app::Session::ScanOutcome Run(const std::vector<std::string>& roots, const scan::ProgressFn& progress) {
    {
      std::lock_guard lock(mu_);
      roots_.push_back(roots);
    }
    progress(1, 10);
    progress(3, 40);
    std::unique_lock lock(mu_);
    // The predicate covers spurious wakeups, and also a Finish that comes before Run reaches the
    // wait: the outcome is already set, so the wait returns at once.
    released_.wait(lock, [this] { return outcome_.has_value(); });
    // A Status that tests true gives no error; otherwise its error is passed on. The report is
    // empty either way.
    app::Session::ScanOutcome done{scan::Report{}, *outcome_ ? std::nullopt : std::optional(outcome_->error())};
    // Cleared so that the next Run waits for a fresh Finish instead of returning at once with this
    // outcome.
    outcome_.reset();
    return done;
  }
  void Finish(Status outcome) {
    std::lock_guard lock(mu_);
    outcome_ = outcome;
    released_.notify_all();
  }
  // Copies under the lock, because Run appends from the server's scan thread.
  std::vector<std::vector<std::string>> Roots() {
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
  void StartGated() {
    Surroundings surroundings;
    // Only the scan is replaced; the other surroundings stay empty, so the server's defaults fill
    // them in.
    surroundings.scan = [this](const std::vector<std::string>& roots, scan::ProgressFn progress) {
      return gate_.Run(roots, progress);
    };
    Start(std::move(surroundings));
  }
  // Polls the state until the predicate holds (at most a minute).
  Json StateWhen(const std::function<bool(const Json&)>& holds) {
    // 3000 polls with a 20 ms sleep each gives about 60 s, plus the time the State calls take.
    for (int i = 0; i < 3000; ++i) {
      const Json s = State();
      // The is_object check skips a reply that is not an object before the predicate indexes into
      // it.
      if (s.is_object() && holds(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "state never reached";
    // After recording the failure it returns null JSON, so later expectations in the test fail on
    // it.
    return Json();
  }
  GatedScan gate_;
};

TEST_F(ScanApiTest, RelativeRootsAreRefusedBeforeAnythingStarts) {
  StartGated();
  // The example is a full path of the platform the program runs on.
  EXPECT_STREQ(api::FullPathExample(paths::PathStyle::Windows), "D:\\");
  EXPECT_STREQ(api::FullPathExample(paths::PathStyle::Posix), "/home/me/code");
  const std::string example = api::FullPathExample(paths::kNativeStyle);
  Reply r = Post("/api/scan", R"({"roots":["code"]})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "code: use a full path, like " + example + "\n");
  // The refusal names the first relative root, even when a full one comes before it.
  r = Post("/api/scan", R"({"roots":["/srv","./x"]})");
  EXPECT_EQ(r.body, "./x: use a full path, like " + example + "\n");
  // An empty string counts as not a full path.
  r = Post("/api/scan", R"({"roots":[""]})");
  EXPECT_EQ(r.body, ": use a full path, like " + example + "\n");
  r = Post("/api/scan", R"({"roots":"/srv"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(r.body.starts_with("bad request: roots must be a list")) << r.body;
  // None of the refused requests reached the scan function.
  EXPECT_TRUE(gate_.Roots().empty());
  EXPECT_FALSE(State()["scanning"].get<bool>());
}

TEST_F(ScanApiTest, OneScanAtATimeWithProgressAndErrors) {
  StartGated();
  Reply r = Post("/api/scan", R"({"Roots":["/srv/a"]})");
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.body, "");
  // Refused while the gate holds the first scan, even though "{}" is otherwise a valid request.
  EXPECT_EQ(Post("/api/scan", "{}").body, "a scan is already running\n");
  Json s = StateWhen([](const Json& s) { return s["found"] == 3; });
  EXPECT_EQ(s["scanning"], true);
  EXPECT_EQ(s["dirs"], 40);

  // Moves wait for the scan; bad bodies are still bad; restores may run.
  for (const char* path : {"/api/plan", "/api/clean", "/api/delete"}) {
    r = Post(path, R"({"paths":["/x"]})");
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.body, "wait for the scan to finish\n") << path;
    // A malformed body still gets 400 during a scan, so the body is checked before the scan
    // refusal.
    EXPECT_EQ(Post(path, "not json").status, 400) << path;
  }
  r = Post("/api/restore", R"({"ids":[]})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"restored\":0}\n");

  // A running scan keeps the server awake however long it takes.
  Advance(std::chrono::hours(1));
  // An hour without requests still is not idle, because Idle returns false whenever scanning_ is
  // set.
  EXPECT_FALSE(Server().Idle());

  gate_.Finish(Fail("HOME is not set"));
  s = StateWhen([](const Json& s) { return !s["scanning"].get<bool>(); });
  EXPECT_EQ(s["scan_error"], "HOME is not set");
  // Only StartScan resets the counters; the end of a scan leaves them as they were.
  EXPECT_EQ(s["found"], 3) << "counters keep their last values";
  // The gate returns an empty report and saves nothing, so there is no stored last scan to show.
  EXPECT_FALSE(s.contains("scan"));

  // The next scan clears the error; an empty list means the default roots.
  EXPECT_EQ(Post("/api/scan", R"({"roots":[]})").status, 202);
  s = StateWhen([](const Json& s) { return s["scanning"].get<bool>(); });
  EXPECT_EQ(s["scan_error"], "");
  gate_.Finish(Ok());
  s = StateWhen([](const Json& s) { return !s["scanning"].get<bool>(); });
  EXPECT_EQ(s["scan_error"], "");
  // The empty list reaches the scan function as an empty list; the server does not fill it in.
  EXPECT_EQ(gate_.Roots(), (std::vector<std::vector<std::string>>{{"/srv/a"}, {}}));
  // One second past kIdleAfter, because Idle needs strictly more than kIdleAfter.
  Advance(UiServer::kIdleAfter + std::chrono::seconds(1));
  EXPECT_TRUE(Server().Idle());
}

// A poll during a scan never gets a 304 for counters it has not seen, nor
// after the scan for the end it has not seen.
TEST_F(ScanApiTest, TheStateTagFollowsTheScan) {
  StartGated();
  const auto poll = [this](const std::string& tag) {
    return ToReply(pel::testing::HttpCall(port_, "GET", "/api/state", {"X-Token: " + token_, "If-None-Match: " + tag}));
  };
  const auto tag_of = [](const Reply& r) { return r.headers.find("ETag")->second; };
  const std::string idle = tag_of(Get("/api/state"));
  ASSERT_EQ(Post("/api/scan", "{}").status, 202);
  StateWhen([](const Json& s) { return s["found"] == 3; });
  // The idle tag no longer matches, because scanning, found and dirs changed the answer's own
  // bytes.
  const Reply running = poll(idle);
  ASSERT_EQ(running.status, 200);
  EXPECT_NE(tag_of(running), idle);
  // The gate holds after its second progress call, so the counters stay put and the same tag gets
  // 304.
  EXPECT_EQ(poll(tag_of(running)).status, 304);
  gate_.Finish(Fail("HOME is not set"));
  StateWhen([](const Json& s) { return !s["scanning"].get<bool>(); });
  // After the end, scanning and scan_error differ, so the running tag gets a full answer.
  const Reply ended = poll(tag_of(running));
  ASSERT_EQ(ended.status, 200);
  EXPECT_EQ(ended.Parsed()["scan_error"], "HOME is not set");
}

TEST_F(ScanApiTest, RealScanOfTheHomeFolder) {
  pel::testing::WriteFile(home_ + "/code/web/package-lock.json", "{}");
  pel::testing::WriteFile(home_ + "/code/web/node_modules/left-pad/index.js", std::string(5000, 'x'));
  // Started without surroundings, so the session's own scan runs.
  Start();
  ASSERT_EQ(Post("/api/scan", "{}").status, 202);
  const Json s = WaitForScan();
  EXPECT_EQ(s["scan_error"], "");
  EXPECT_GE(s["found"].get<int>(), 1);
  EXPECT_GT(s["dirs"].get<int>(), 2);
  ASSERT_TRUE(s.contains("scan")) << s.dump();
  EXPECT_EQ(s["scan"]["roots"], Json::array({home_}));
  bool listed = false;
  for (const Json& item : s["scan"]["items"]) listed = listed || item["path"] == home_ + "/code/web/node_modules";
  EXPECT_TRUE(listed) << s["scan"].dump();
  // With no earlier scan to compare, the growth list is empty and GrowthJson writes null.
  EXPECT_TRUE(s["growth"].is_null());
  EXPECT_TRUE(std::filesystem::exists(data_ + "/pellarund/last-scan.json"));
}

TEST_F(ScanApiTest, FailedScanAndUnreadableLastScanShowAsErrors) {
  Start();
  // HOME is unset only after Start, so the server runs but its scan cannot find the home folder.
  unsetenv("HOME");
  ASSERT_EQ(Post("/api/scan", "{}").status, 202);
  Json s = WaitForScan();
  EXPECT_EQ(s["scan_error"], "HOME is not set");
  EXPECT_EQ(s["home"], "");
  // A truncated last scan changes the file's key, so the next state read renders again and fails.
  // That read error then takes the place of the scan error.
  pel::testing::WriteFile(data_ + "/pellarund/last-scan.json", "{\"items\":");
  s = State();
  EXPECT_TRUE(s["scan_error"].get<std::string>().starts_with("last scan is unreadable, scan again: ")) << s.dump();
  EXPECT_FALSE(s.contains("scan"));
  EXPECT_FALSE(s.contains("growth"));
}

}  // namespace
}  // namespace pel::server
