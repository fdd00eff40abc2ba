// The quarantine store's test fixture, shared by the tests that run on
// every platform and those that need POSIX to build their fixtures.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "quarantine/store.h"
#include "tests/testutil.h"

namespace pel::quarantine {

class StoreTest : public ::testing::Test {
 protected:
  pel::testing::TempDir tmp_;
  std::string data_ = tmp_ / "data/pellarund";
  Store store_{data_};

  // A small tree with a few files, returned as relative path -> content.
  std::map<std::string, std::string> MakeTree(const std::string& root) {
    std::map<std::string, std::string> files{
        {"a.txt", "alpha"}, {"sub/b.bin", std::string(5000, 'b')}, {"sub/deeper/c", "gamma"}};
    for (const auto& [rel, content] : files) pel::testing::WriteFile(root + "/" + rel, content);
    return files;
  }

  static void ExpectTree(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& [rel, content] : files)
      EXPECT_EQ(pel::testing::ReadFileText(root + "/" + rel), content) << root << "/" << rel;
  }

  // An item written by hand, as an older version or a damaged disk leaves it.
  std::string HandItem(const std::string& id, const std::string& manifest_text) {
    const std::string dir = store_.Home() + "/" + id;
    pel::testing::WriteFile(dir + "/payload/file", "kept");
    pel::testing::WriteFile(dir + "/manifest.json", manifest_text);
    return dir;
  }

  std::string ManifestAt(const std::string& id, const std::string& original, TimePoint when, int64_t bytes) {
    Manifest m{id, original, "npm-cache", bytes, when, ""};
    return ManifestJson(m);
  }
};

}  // namespace pel::quarantine
