// The fixture of the desktop app's end-to-end tests: the built binary
// with a temporary home and data folder, and the page's view of it, driven
// over HTTP like the page drives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/testutil.h"

namespace pel {

using Json = nlohmann::json;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(home_);
    testing::MakeDirs(bin_);
  }
  std::map<std::string, std::string> Env() const {
#ifdef _WIN32
    return {{"USERPROFILE", home_}, {"LOCALAPPDATA", data_}, { "TZ", "UTC" }};
#else
    // Only the stubs on PATH and no display: no window and no app-mode
    // browser can open, so a start without --no-window uses the default one.
    return {{"HOME", home_}, {"XDG_DATA_HOME", data_}, {"TZ", "UTC"}, {"PATH", bin_}};
#endif
  }
  // A program on PATH that appends its arguments, one per line, to a file.
  void Stub(const std::string& name) {
    const std::string path = bin_ + "/" + name;
    testing::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                 tmp_ / (name + ".log") + "'\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::unique_ptr<testing::BackgroundProcess> Launch(std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return std::make_unique<testing::BackgroundProcess>(args, Env());
  }
  // A command of the program run to its end, as from a terminal beside the app.
  testing::ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, Env());
  }

  testing::TempDir tmp_;
  std::string home_ = tmp_ / "home";
  std::string data_ = tmp_ / "data";
  std::string bin_ = tmp_ / "bin";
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
  static std::optional<testing::HttpAnswer> Answered(testing::HttpAnswer a) {
    return a.status ? std::optional(std::move(a)) : std::nullopt;
  }
  std::optional<testing::HttpAnswer> Get(const std::string& path, bool with_token = true) const {
    return Answered(testing::HttpCall(port, "GET", path,
                                      with_token ? std::vector{"X-Token: " + token} : std::vector<std::string>{}));
  }
  std::optional<testing::HttpAnswer> Post(const std::string& path, const Json& body) const {
    return Answered(
        testing::HttpCall(port, "POST", path, {"X-Token: " + token, "Content-Type: application/json"}, body.dump()));
  }
  Json State() const {
    const auto r = Get("/api/state");
    return r && r->status == 200 ? Json::parse(r->body) : Json();
  }
  Json AfterScan() const {
    for (int i = 0; i < 1500; ++i) {
      Json s = State();
      if (s.is_object() && !s["scanning"].get<bool>()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return Json();
  }
};

}  // namespace pel
