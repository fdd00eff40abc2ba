// Starting the desktop's programs: chains of alternatives, argument vectors
// passed as they are, and children that never stay behind as zombies.
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

namespace fs = std::filesystem;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pel::testing::MakeDirs(bin);
    const char* old = std::getenv("PATH");
    saved_path_ = old ? old : "";
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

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

 private:
  std::string saved_path_;
};

TEST_F(DesktopTest, AlternativesRunUntilOneSucceeds) {
  stub("fails", 3);
  stub("works");
  stub("never");
  StartDetached({{"missing-program", "x"}, {"fails", "a b"}, {"works", "--", "$HOME; rm -rf /"}, {"never"}});
  EXPECT_EQ(logLines(5), (std::vector<std::string>{"fails", "a b", "works", "--", "$HOME; rm -rf /"}));
  expectNoZombies();
}

TEST_F(DesktopTest, RevealAsksTheFileManagerFirst) {
  stub("gdbus");
  stub("xdg-open");
  ShowInFileManager("/home/me/my 'code'/node_modules");
  EXPECT_EQ(logLines(12), (std::vector<std::string>{
                              "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                              "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                              "['file:///home/me/my%20%27code%27/node_modules']", ""}));
  expectNoZombies();
}

TEST_F(DesktopTest, RevealFallsBackToTheParentFolder) {
  stub("gdbus", 1);  // no file manager answers on the bus
  stub("xdg-open");
  ShowInFileManager("/home/me/code/node_modules");
  const auto lines = logLines(13);
  ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "gdbus");
  EXPECT_EQ(lines[11], "xdg-open");
  EXPECT_EQ(lines[12], "/home/me/code");
  fs::remove(log);
  fs::remove(bin + "/gdbus");
  ShowInFileManager("/top");
  EXPECT_EQ(logLines(2), (std::vector<std::string>{"xdg-open", "/"}));
  expectNoZombies();
}

TEST_F(DesktopTest, BrowserGetsTheAddress) {
  stub("xdg-open");
  OpenInBrowser("http://127.0.0.1:5000/#0123");
  EXPECT_EQ(logLines(2), (std::vector<std::string>{"xdg-open", "http://127.0.0.1:5000/#0123"}));
  // Without any opener nothing happens, and nothing fails.
  fs::remove(bin + "/xdg-open");
  OpenInBrowser("http://127.0.0.1:5000/");
  expectNoZombies();
}

TEST(FileUri, EncodesEverythingButPlainBytes) {
  EXPECT_EQ(FileUri("/home/me/a-b_c.d~e"), "file:///home/me/a-b_c.d~e");
  EXPECT_EQ(FileUri("/a b/'q'\"/%/[x],"), "file:///a%20b/%27q%27%22/%25/%5Bx%5D%2C");
  EXPECT_EQ(FileUri("/caf\xc3\xa9/\xff"), "file:///caf%C3%A9/%FF");
}

}  // namespace
}  // namespace pel::platform
