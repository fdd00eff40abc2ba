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
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    remember(name);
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
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pel::testing::MakeDirs(home);
    env.Set("HOME", home);
    env.Set("XDG_DATA_HOME", tmp / "xdg");
    env.Set("USERPROFILE", home);
    env.Set("LOCALAPPDATA", tmp / "xdg");
    for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) env.Unset(name);
    catalog = {entry("npm-cache", "redownloadable"), entry("node-modules", "regenerable"),
               entry("temp", "regenerable", 7), entry("was-movable", "user-data")};
  }

  static catalog::Entry entry(const std::string& id, const std::string& safety, int64_t days = 0) {
    catalog::Entry e;
    e.ID = id;
    e.Safety = safety;
    e.CleanOlderThanDays = days;
    return e;
  }

  // A cleanable item of the last scan; its folder is created.
  scan::Item& item(const std::string& path, const std::string& id = "node-modules", int64_t bytes = 100) {
    if (!std::filesystem::exists(std::filesystem::symlink_status(path))) pel::testing::MakeDirs(path);
    scan::Item it;
    it.ID = id;
    it.Path = path;
    it.Bytes = bytes;
    it.Safety = "regenerable";
    it.Cleanable = true;
    last.Items.push_back(it);
    return last.Items.back();
  }

  // As a session plans: the last scan holds only the items the request's
  // filter keeps, so every case here also proves the filter drops none the
  // plan needs.
  Result<std::vector<Target>> plan(const std::vector<std::string>& requested) {
    scan::Result kept = last;
    std::erase_if(kept.Items, [keep = ItemsAskedFor(requested)](const scan::Item& it) { return !keep(it); });
    return Plan(catalog, requested, Now(), kept);
  }

  std::string refusal(const std::vector<std::string>& requested) {
    auto planned = plan(requested);
    return planned ? "<no error>" : planned.error().message;
  }

  pel::testing::TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "xdg/pellarund";
  ScopedEnv env;
  std::vector<catalog::Entry> catalog;
  scan::Result last;
};

}  // namespace pel::clean
