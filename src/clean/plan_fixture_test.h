// The clean plan's test fixture, shared by the tests that run on every
// platform and those that need POSIX to build their fixtures.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clean/plan.h"
#include "scan/run.h"
#include "tests/testutil.h"

namespace pel::clean {

constexpr long long kDay = 24 * 3600;

// Sets and restores the variables the planner reads.
class ScopedEnv {
 public:
  void Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  void Remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pel::testing::MakeDirs(home_);
    env_.Set("HOME", home_);
    env_.Set("XDG_DATA_HOME", tmp_ / "xdg");
    env_.Set("USERPROFILE", home_);
    env_.Set("LOCALAPPDATA", tmp_ / "xdg");
    for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) env_.Unset(name);
    catalog_ = {Entry("npm-cache", "redownloadable"), Entry("node-modules", "regenerable"),
                Entry("temp", "regenerable", 7), Entry("was-movable", "user-data")};
  }

  static catalog::Entry Entry(const std::string& id, const std::string& safety, int64_t days = 0) {
    catalog::Entry e;
    e.id = id;
    e.safety = safety;
    e.clean_older_than_days = days;
    return e;
  }

  // A cleanable item of the last scan; its folder is created.
  scan::Item& Item(const std::string& path, const std::string& id = "node-modules", int64_t bytes = 100) {
    if (!std::filesystem::exists(std::filesystem::symlink_status(path))) pel::testing::MakeDirs(path);
    scan::Item it;
    it.id = id;
    it.path = path;
    it.bytes = bytes;
    it.safety = "regenerable";
    it.cleanable = true;
    last_.items.push_back(it);
    return last_.items.back();
  }

  // As a session plans: the last scan holds only the items the request's
  // filter keeps, so every case here also proves the filter drops none the
  // plan needs.
  Result<std::vector<Target>> Plan(const std::vector<std::string>& requested) {
    scan::Report kept = last_;
    std::erase_if(kept.items, [keep = ItemsAskedFor(requested)](const scan::Item& it) { return !keep(it); });
    return clean::Plan(catalog_, requested, Now(), kept);
  }

  std::string Refusal(const std::vector<std::string>& requested) {
    auto planned = Plan(requested);
    return planned ? "<no error>" : planned.error().message;
  }

  pel::testing::TempDir tmp_;
  std::string home_ = tmp_ / "home";
  std::string data_ = tmp_ / "xdg/pellarund";
  ScopedEnv env_;
  std::vector<catalog::Entry> catalog_;
  scan::Report last_;
};

}  // namespace pel::clean
