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
  void SetUp() override { pel::testing::MakeDirs(bin); }

  // A program that appends its name and each argument (one per line) to the
  // log, then exits with the given status.
  void stub(const std::string& name, int status = 0) {
    const std::string path = bin + "/" + name;
    pel::testing::WriteFile(path, "#!/bin/sh\n{ echo '" + name +
                                      "'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" + log + "'\nexit " +
                                      std::to_string(status) + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  // The log once it holds `lines` lines and has stopped growing.
  std::vector<std::string> logLines(size_t lines) {
    std::vector<std::string> got;
    for (int i = 0; i < 500; ++i) {
      got.clear();
      std::istringstream in(pel::testing::ReadFileText(log));
      for (std::string line; std::getline(in, line);) got.push_back(line);
      if (got.size() >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
    got.clear();
    std::istringstream in(pel::testing::ReadFileText(log));
    for (std::string line; std::getline(in, line);) got.push_back(line);
    return got;
  }
  void expectNoZombies() {
    for (int i = 0; i < 250 && !pel::testing::ZombieChildren().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(pel::testing::ZombieChildren().empty());
  }

  pel::testing::TempDir tmp;
  std::string bin = tmp / "bin";
  std::string log = tmp / "log";
  // The stand-ins' folder, then the system's (for the shell they run in).
  std::string folders = bin + ":/usr/bin:/bin";
};

TEST_F(DesktopTest, AlternativesRunUntilOneSucceeds) {
  stub("fails", 3);
  stub("works");
  stub("never");
  StartDetached({{"missing-program", "x"}, {"fails", "a b"}, {"works", "--", "$HOME; rm -rf /"}, {"never"}}, folders);
  EXPECT_EQ(logLines(5), (std::vector<std::string>{"fails", "a b", "works", "--", "$HOME; rm -rf /"}));
  expectNoZombies();
}

TEST_F(DesktopTest, RevealAsksTheFileManagerFirst) {
  stub("gdbus");
  stub("xdg-open");
  StartDetached(FileManagerCommands("/home/me/my 'code'/node_modules"), folders);
  EXPECT_EQ(logLines(12), (std::vector<std::string>{
                              "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                              "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                              "['file:///home/me/my%20%27code%27/node_modules']", ""}));
  expectNoZombies();
}

TEST_F(DesktopTest, RevealFallsBackToTheParentFolder) {
  stub("gdbus", 1);  // no file manager answers on the bus
  stub("xdg-open");
  StartDetached(FileManagerCommands("/home/me/code/node_modules"), folders);
  const auto lines = logLines(13);
  ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "gdbus");
  EXPECT_EQ(lines[11], "xdg-open");
  EXPECT_EQ(lines[12], "/home/me/code");
  fs::remove(log);
  fs::remove(bin + "/gdbus");
  StartDetached(FileManagerCommands("/top"), folders);
  EXPECT_EQ(logLines(2), (std::vector<std::string>{"xdg-open", "/"}));
  expectNoZombies();
}

TEST_F(DesktopTest, BrowserGetsTheAddress) {
  stub("xdg-open");
  StartDetached(BrowserCommands("file:///run/user/1000/pellarund/open.html"), folders);
  EXPECT_EQ(logLines(2), (std::vector<std::string>{"xdg-open", "file:///run/user/1000/pellarund/open.html"}));
  // Without any opener nothing happens, and nothing fails.
  fs::remove(bin + "/xdg-open");
  StartDetached(BrowserCommands("file:///x"), folders);
  expectNoZombies();
}

// A program planted in the working folder is never run, whatever the
// search path says; the desktop's programs come from the system's folders.
TEST_F(DesktopTest, NoProgramFromTheWorkingFolder) {
  const std::string work = tmp / "work";
  pel::testing::MakeDirs(work);
  const std::string planted = work + "/xdg-open";
  pel::testing::WriteFile(planted, "#!/bin/sh\necho planted >> '" + log + "'\n");
  fs::permissions(planted, fs::perms::owner_all);
  stub("after");
  const fs::path before = fs::current_path();
  fs::current_path(work);
  for (const char* search_path : {"", ":", ".", "./", "work",
                                  ":"
                                  "/nonexistent",
                                  "/nonexistent::"})
    EXPECT_EQ(FindProgram("xdg-open", search_path), "") << '"' << search_path << '"';
  // The second alternative runs only after the first was found missing.
  StartDetached({{"xdg-open", "x"}, {bin + "/after"}}, "");
  const auto lines = logLines(1);
  fs::current_path(before);
  EXPECT_EQ(lines, std::vector<std::string>{"after"});
  expectNoZombies();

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
