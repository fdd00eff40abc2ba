// Tests only: a real server (loopback listener, guard, router, handlers)
// over a session in a temporary home and data folder, with a clock the test
// moves and recorders in place of the browser and the file manager.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/session.h"
#include "server/http.h"
#include "server/server.h"
#include "tests/testutil.h"

namespace pel::ui::uitest {

using json = nlohmann::json;

// Sets environment variables for one test and puts the old values back.
class ScopedVariables {
 public:
  void Set(const std::string& name, const std::string& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// What a test records of the desktop calls.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return calls;
  }
};

struct Reply {
  int status = 0;
  std::string body;
  pel::testing::HttpHeaders headers;
  json parsed() const { return json::parse(body); }
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pel::testing::MakeDirs(home);
    vars.Set("HOME", home);
    vars.Set("XDG_DATA_HOME", data);
    vars.Set("TZ", "UTC");
    notices = std::tmpfile();
    auto opened = app::newSession(notices);
    ASSERT_TRUE(opened) << opened.error().message;
    session.emplace(std::move(*opened));
  }
  void TearDown() override {
    server_.reset();
    http_.reset();
    if (notices) std::fclose(notices);
  }

  // Starts the server; `change` may replace surroundings first.
  void start(Surroundings surroundings = {}) {
    if (!surroundings.clock) surroundings.clock = [this] { return now(); };
    if (!surroundings.openBrowser) surroundings.openBrowser = [this](const std::string& a) { opened.add(a); };
    if (!surroundings.reveal) surroundings.reveal = [this](const std::string& p) { revealed.add(p); };
    auto listening = HttpServer::Listen();
    ASSERT_TRUE(listening) << listening.error().message;
    http_ = std::move(*listening);
    token = std::string(32, 'a');
    token.replace(0, 6, "c0ffee");
    server_ = std::make_unique<uiServer>(*session, token, http_->host(), std::move(surroundings));
    http_->Serve(*server_);
    port = std::stoi(http_->host().substr(http_->host().find(':') + 1));
  }

  TimePoint now() {
    std::lock_guard lock(clock_mu_);
    return clock_;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(clock_mu_);
    clock_ += by;
  }

  static Reply reply(pel::testing::HttpAnswer r) {
    if (r.status == 0) return {0, "no answer", {}};
    return {r.status, std::move(r.body), std::move(r.headers)};
  }
  Reply get(const std::string& path) const {
    return reply(pel::testing::HttpCall(port, "GET", path, {"X-Token: " + token}));
  }
  Reply post(const std::string& path, const std::string& body) const {
    return reply(
        pel::testing::HttpCall(port, "POST", path, {"X-Token: " + token, "Content-Type: application/json"}, body));
  }
  // The state, asserting that it was answered.
  json state() const {
    const Reply r = get("/api/state");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.parsed() : json();
  }
  // Polls the state until no scan runs (at most a minute).
  json waitForScan() const {
    for (int i = 0; i < 3000; ++i) {
      json s = state();
      if (!s.is_object() || !s["scanning"].get<bool>()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "scan did not finish";
    return json();
  }
  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port); }

  pel::testing::TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "data";
  ScopedVariables vars;
  std::FILE* notices = nullptr;
  std::optional<app::session> session;
  std::string token;
  int port = 0;
  Recorder opened, revealed;

  uiServer& server() { return *server_; }

 private:
  std::mutex clock_mu_;
  TimePoint clock_ = Now();
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<uiServer> server_;
};

}  // namespace pel::ui::uitest
