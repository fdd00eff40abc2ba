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

namespace pel::server::uitest {

using Json = nlohmann::json;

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
  void Add(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mu);
    return calls;
  }
};

struct Reply {
  int status = 0;
  std::string body;
  pel::testing::HttpHeaders headers;
  Json Parsed() const { return Json::parse(body); }
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pel::testing::MakeDirs(home_);
    vars_.Set("HOME", home_);
    vars_.Set("XDG_DATA_HOME", data_);
    vars_.Set("TZ", "UTC");
    notices_ = std::tmpfile();
    auto opened = app::NewSession(notices_);
    ASSERT_TRUE(opened) << opened.error().message;
    session_.emplace(std::move(*opened));
  }
  void TearDown() override {
    server_.reset();
    http_.reset();
    if (notices_) std::fclose(notices_);
  }

  // Starts the server; `change` may replace surroundings first.
  void Start(Surroundings surroundings = {}) {
    if (!surroundings.clock) surroundings.clock = [this] { return FakeNow(); };
    if (!surroundings.open_browser) surroundings.open_browser = [this](const std::string& a) { opened_.Add(a); };
    if (!surroundings.reveal) surroundings.reveal = [this](const std::string& p) { revealed_.Add(p); };
    auto listening = HttpServer::Listen();
    ASSERT_TRUE(listening) << listening.error().message;
    http_ = std::move(*listening);
    token_ = std::string(32, 'a');
    token_.replace(0, 6, "c0ffee");
    server_ = std::make_unique<UiServer>(*session_, token_, http_->Host(), std::move(surroundings));
    http_->Serve(*server_);
    port_ = std::stoi(http_->Host().substr(http_->Host().find(':') + 1));
  }

  TimePoint FakeNow() {
    std::lock_guard lock(clock_mu_);
    return clock_;
  }
  void Advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(clock_mu_);
    clock_ += by;
  }

  static Reply ToReply(pel::testing::HttpAnswer r) {
    if (r.status == 0) return {0, "no answer", {}};
    return {r.status, std::move(r.body), std::move(r.headers)};
  }
  Reply Get(const std::string& path) const {
    return ToReply(pel::testing::HttpCall(port_, "GET", path, {"X-Token: " + token_}));
  }
  Reply Post(const std::string& path, const std::string& body) const {
    return ToReply(
        pel::testing::HttpCall(port_, "POST", path, {"X-Token: " + token_, "Content-Type: application/json"}, body));
  }
  // The state, asserting that it was answered.
  Json State() const {
    const Reply r = Get("/api/state");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.Parsed() : Json();
  }
  // Polls the state until no scan runs (at most a minute).
  Json WaitForScan() const {
    for (int i = 0; i < 3000; ++i) {
      Json s = State();
      if (!s.is_object() || !s["scanning"].get<bool>()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "scan did not finish";
    return Json();
  }
  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

  pel::testing::TempDir tmp_;
  std::string home_ = tmp_ / "home";
  std::string data_ = tmp_ / "data";
  ScopedVariables vars_;
  std::FILE* notices_ = nullptr;
  std::optional<app::Session> session_;
  std::string token_;
  int port_ = 0;
  Recorder opened_, revealed_;

  UiServer& Server() { return *server_; }

 private:
  std::mutex clock_mu_;
  TimePoint clock_ = Now();
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<UiServer> server_;
};

}  // namespace pel::server::uitest
