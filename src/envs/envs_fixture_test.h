// The Pipenv fixture of the environments' tests, shared by the tests that
// run on every platform and those that need POSIX to build their fixtures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/testutil.h"

namespace pel::envs {

constexpr const char* kDefaultSentence = "Its owner couldn't be determined, so it's left alone.";

// One Pipenv environment beside a "work" folder that may hold the project.
class PipenvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = tmp_ / "virtualenvs/app-AbCd1234";
    pel::testing::MakeDirs(env_);
    pel::testing::MakeDirs(tmp_ / "work");
  }
  void WriteProject(const std::string& text) { pel::testing::WriteFile(env_ + "/.project", text); }

  pel::testing::TempDir tmp_;
  std::string env_;
};

}  // namespace pel::envs
