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

using json = nlohmann::json;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(home);
    testing::MakeDirs(bin);
  }
  std::map<std::string, std::string> env() const {
#ifdef _WIN32
    return {{"USERPROFILE", home}, {"LOCALAPPDATA", data}, { "TZ", "UTC" }};
#else
    // Only the stubs on PATH and no display: no window and no app-mode
    // browser can open, so a start without --no-window uses the default one.
    return {{"HOME", home}, {"XDG_DATA_HOME", data}, {"TZ", "UTC"}, {"PATH", bin}};
#endif
  }
  // A program on PATH that appends its arguments, one per line, to a file.
  void stub(const std::string& name) {
    const std::string path = bin + "/" + name;
    testing::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + tmp / (name + ".log") +
                                 "'\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::unique_ptr<testing::BackgroundProcess> launch(std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return std::make_unique<testing::BackgroundProcess>(args, env());
  }

  testing::TempDir tmp;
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

}  // namespace pel
