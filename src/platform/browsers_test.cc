// Which app-mode browsers the search path offers.
#include "platform/browsers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testutil.h"

namespace pel::platform {
namespace {

namespace fs = std::filesystem;
using pel::testing::EnvOf;
using pel::testing::TempDir;

// Writes a stub shell script. With executable false it gets owner-read only, so a program lookup
// must pass over it.
void Program(const std::string& path, bool executable = true) {
  pel::testing::WriteFile(path, "#!/bin/sh\n");
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
}

// Results follow the preference order of the names, not the folder order. For each name the first
// folder holding an executable file wins, while folders, non-executable files and unlisted names
// such as firefox are skipped.
TEST(AppBrowsers, CandidatesOnTheSearchPathInOrder) {
  TempDir tmp;
  Program(tmp / "a/chromium");
  Program(tmp / "a/google-chrome-stable", false);  // not executable
  Program(tmp / "b/google-chrome-stable");
  Program(tmp / "b/microsoft-edge");
  Program(tmp / "b/chromium");  // shadowed by a/chromium
  Program(tmp / "b/firefox");
  pel::testing::MakeDirs(tmp / "a/chromium-browser");  // a folder, not a program
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> want;
  };
  // In "two folders", google-chrome-stable comes from b because a's copy is not executable, and
  // chromium comes from a because a is searched first.
  const Case cases[] = {
      {"two folders",
       tmp / "a" + ":" + tmp / "b",
       {tmp / "b/microsoft-edge", tmp / "b/google-chrome-stable", tmp / "a/chromium"}},
      {"one folder", tmp / "a", {tmp / "a/chromium"}},
      {"missing folders skipped",
       tmp / "none" + ":" + tmp / "b",
       {tmp / "b/microsoft-edge", tmp / "b/google-chrome-stable", tmp / "b/chromium"}},
      {"no PATH", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AppBrowsers(EnvOf({{"PATH", c.path}})), c.want) << c.name;
}

// Empty values count as unset, so only a non-empty variable reports a display.
TEST(HasDisplay, EitherDisplayVariable) {
  EXPECT_FALSE(HasDisplay(EnvOf({})));
  EXPECT_FALSE(HasDisplay(EnvOf({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}})));
  EXPECT_TRUE(HasDisplay(EnvOf({{"DISPLAY", ":0"}})));
  EXPECT_TRUE(HasDisplay(EnvOf({{"WAYLAND_DISPLAY", "wayland-0"}})));
}

}  // namespace
}  // namespace pel::platform
