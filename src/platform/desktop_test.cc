// Starting the desktop's programs: chains of alternatives, argument vectors
// passed as they are, and children that never stay behind as zombies.
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "platform/process.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

namespace fs = std::filesystem;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { pel::testing::MakeDirs(bin_); }

  // A program that appends its name and each argument (one per line) to the
  // log, then exits with the given status.
  void Stub(const std::string& name, int status = 0) {
    const std::string path = bin_ + "/" + name;
    pel::testing::WriteFile(path, "#!/bin/sh\n{ echo '" + name +
                                      "'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" + log_ + "'\nexit " +
                                      std::to_string(status) + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  // The log once it holds `lines` lines and has stopped growing.
  std::vector<std::string> LogLines(size_t lines) {
    std::vector<std::string> got;
    for (int i = 0; i < 500; ++i) {
      got.clear();
      std::istringstream in(pel::testing::ReadFileText(log_));
      for (std::string line; std::getline(in, line);) got.push_back(line);
      if (got.size() >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
    got.clear();
    std::istringstream in(pel::testing::ReadFileText(log_));
    for (std::string line; std::getline(in, line);) got.push_back(line);
    return got;
  }
  void ExpectNoZombies() {
    for (int i = 0; i < 250 && !pel::testing::ZombieChildren().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(pel::testing::ZombieChildren().empty());
  }

  pel::testing::TempDir tmp_;
  std::string bin_ = tmp_ / "bin";
  std::string log_ = tmp_ / "log";
  // The stand-ins' folder, then the system's (for the shell they run in).
  std::string folders_ = bin_ + ":/usr/bin:/bin";
};

TEST_F(DesktopTest, AlternativesRunUntilOneSucceeds) {
  Stub("fails", 3);
  Stub("works");
  Stub("never");
  StartDetached({{"missing-program", "x"}, {"fails", "a b"}, {"works", "--", "$HOME; rm -rf /"}, {"never"}}, folders_);
  EXPECT_EQ(LogLines(5), (std::vector<std::string>{"fails", "a b", "works", "--", "$HOME; rm -rf /"}));
  ExpectNoZombies();
}

TEST_F(DesktopTest, RevealAsksTheFileManagerFirst) {
  Stub("gdbus");
  Stub("xdg-open");
  StartDetached(FileManagerCommands("/home/me/my 'code'/node_modules"), folders_);
  EXPECT_EQ(LogLines(12), (std::vector<std::string>{
                              "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                              "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                              "['file:///home/me/my%20%27code%27/node_modules']", ""}));
  ExpectNoZombies();
}

TEST_F(DesktopTest, RevealFallsBackToTheParentFolder) {
  Stub("gdbus", 1);  // no file manager answers on the bus
  Stub("xdg-open");
  StartDetached(FileManagerCommands("/home/me/code/node_modules"), folders_);
  const auto lines = LogLines(13);
  ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "gdbus");
  EXPECT_EQ(lines[11], "xdg-open");
  EXPECT_EQ(lines[12], "/home/me/code");
  fs::remove(log_);
  fs::remove(bin_ + "/gdbus");
  StartDetached(FileManagerCommands("/top"), folders_);
  EXPECT_EQ(LogLines(2), (std::vector<std::string>{"xdg-open", "/"}));
  ExpectNoZombies();
}

TEST_F(DesktopTest, BrowserGetsTheAddress) {
  Stub("xdg-open");
  StartDetached(BrowserCommands("file:///run/user/1000/pellarund/open.html"), folders_);
  EXPECT_EQ(LogLines(2), (std::vector<std::string>{"xdg-open", "file:///run/user/1000/pellarund/open.html"}));
  // Without any opener nothing happens, and nothing fails.
  fs::remove(bin_ + "/xdg-open");
  StartDetached(BrowserCommands("file:///x"), folders_);
  ExpectNoZombies();
}

// A program planted in the working folder is never run, whatever the
// search path says; the desktop's programs come from the system's folders.
TEST_F(DesktopTest, NoProgramFromTheWorkingFolder) {
  const std::string work = tmp_ / "work";
  pel::testing::MakeDirs(work);
  const std::string planted = work + "/xdg-open";
  pel::testing::WriteFile(planted, "#!/bin/sh\necho planted >> '" + log_ + "'\n");
  fs::permissions(planted, fs::perms::owner_all);
  Stub("after");
  const fs::path before = fs::current_path();
  fs::current_path(work);
  for (const char* search_path : {"", ":", ".", "./", "work",
                                  ":"
                                  "/nonexistent",
                                  "/nonexistent::"})
    EXPECT_EQ(FindProgram("xdg-open", search_path), "") << '"' << search_path << '"';
  // The second alternative runs only after the first was found missing.
  StartDetached({{"xdg-open", "x"}, {bin_ + "/after"}}, "");
  const auto lines = LogLines(1);
  fs::current_path(before);
  EXPECT_EQ(lines, std::vector<std::string>{"after"});
  ExpectNoZombies();

  // Absolute folders only, and the search path plays no part.
  EXPECT_TRUE(std::regex_match(DesktopProgramFolders(), std::regex("/[^:]+(:/[^:]+)*"))) << DesktopProgramFolders();
}

TEST(FileUri, EncodesEverythingButPlainBytes) {
  EXPECT_EQ(FileUri("/home/me/a-b_c.d~e"), "file:///home/me/a-b_c.d~e");
  EXPECT_EQ(FileUri("/a b/'q'\"/%/[x],"), "file:///a%20b/%27q%27%22/%25/%5Bx%5D%2C");
  EXPECT_EQ(FileUri("/caf\xc3\xa9/\xff"), "file:///caf%C3%A9/%FF");
}

}  // namespace
}  // namespace pel::platform
