// The fixture of the end-to-end tests that run the built program on folders
// of their own: a temporary home and data folder, and the environment that
// points the program at them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace pel::testing {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDirs(home_); }

  // The home and data folders at the fixture's folders (HOME and
  // XDG_DATA_HOME; on Windows USERPROFILE and LOCALAPPDATA), UTC, the
  // system's PATH.
  virtual std::map<std::string, std::string> Env() const {
#ifdef _WIN32
    return {{"USERPROFILE", home_}, {"LOCALAPPDATA", data_}, {"TZ", "UTC"}};
#else
    return {{"HOME", home_}, {"XDG_DATA_HOME", data_}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"TZ", "UTC"}};
#endif
  }
  // The program with args, in that environment.
  ProcessResult Run(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), BinaryPath());
    return RunProcess(args, Env(), input);
  }

  TempDir tmp_;
  std::string home_ = tmp_ / "home";
  std::string data_ = tmp_ / "data";
};

}  // namespace pel::testing
