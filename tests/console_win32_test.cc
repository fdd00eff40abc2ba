// The Windows program as a Windows user meets it: typed at cmd's prompt
// through its console companion pellarund.com, with its manifest, a
// profile folder whose name has a space and non-ASCII letters, folder names
// the system's path functions would change, and the console left as found.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "platform/durable.h"
#include "platform/errors_win32.h"
#include "platform/fs.h"
#include "tests/testutil.h"

namespace pel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::TempDir;
using testing::WriteFile;

std::string CompanionPath() {
#ifdef PELLARUND_COMPANION
  return PELLARUND_COMPANION;
#else
  return "build-win/pellarund.com";
#endif
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(platform::LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The ids of the quarantine's rows.
std::vector<std::string> QuarantinedIds(const std::string& listing) {
  std::vector<std::string> ids;
  const std::regex row("^(\\S+)\\s+.*  purge in 13d  (.*)$");
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, row)) ids.push_back(m[1]);
  }
  return ids;
}

// A user whose profile folder is named with a space and letters outside
// ASCII, and whose data folder lies below it.
class WindowsUserTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"USERPROFILE", home_}, {"LOCALAPPDATA", local_}, {"TZ", "UTC"}};
  }
  ProcessResult Run(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, Env(), input);
  }
  // A command line typed at cmd's prompt, in the given folder: cmd finds
  // pellarund.com, as it would for "pellarund".
  ProcessResult Typed(const std::string& line, const std::string& input, const std::string& cwd) const {
    return testing::RunProcess({"cmd", "/c", CompanionPath() + " " + line}, Env(), input, cwd);
  }

  // The temporary folder's own removal goes through the C++ library, which
  // would take "aux" for a device.
  void TearDown() override { (void)platform::RemoveTree(home_ + "\\envs"); }

  TempDir tmp_;
  std::string home_ = tmp_.Path() + "\\Zoë Ångström";
  std::string local_ = home_ + "\\AppData\\Local";
};

TEST_F(WindowsUserTest, TheCompanionPassesStatusArgumentsAndAnswersThrough) {
  WriteFile(home_ + "\\web\\package-lock.json", "{}");
  WriteFile(home_ + "\\web\\node_modules\\a\\index.js", std::string(5000, 'a'));
  // The exit status reaches cmd (%ERRORLEVEL%) whatever it is.
  struct Case {
    std::string line;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"version", 0}, {"no-such-command", 2}, {"restore no-such-id", 1}}) {
    const ProcessResult r = Typed(c.line, "", home_);
    EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out << r.err;
  }
  // Arguments arrive as given: a space, letters outside ASCII and a final
  // backslash before the closing quote.
  const std::string root = home_ + "\\web\\";
  const ProcessResult scanned = testing::RunProcess({CompanionPath(), "scan", "--json", "--root", root}, Env());
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_EQ(nlohmann::json::parse(scanned.out)["roots"], nlohmann::json::array({home_ + "\\web"})) << scanned.out;

  // The [y/N] question is answered through cmd and the companion; a path
  // relative to the working folder, whose name is not ASCII.
  ASSERT_EQ(Run({"scan", "--all"}).status, 0);
  const ProcessResult refused = Typed("clean web\\node_modules", "n\n", home_);
  EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
  EXPECT_TRUE(Exists(home_ + "\\web\\node_modules\\a\\index.js"));
  const ProcessResult cleaned = Typed("clean web\\node_modules", "y\n", home_);
  EXPECT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
  EXPECT_NE(cleaned.out.find("[y/N]"), std::string::npos) << cleaned.out;
  EXPECT_FALSE(Exists(home_ + "\\web\\node_modules"));
  EXPECT_EQ(QuarantinedIds(Run({"quarantine"}).out).size(), 1u);
}

// The names the system's path functions would change: trailing dots and
// spaces dropped, "aux" turned into a device.
TEST_F(WindowsUserTest, EnvironmentsWithOddNamesAreCleanedAndRestored) {
  const std::vector<std::string> names = {"aux", "venv.", "env "};
  // Made through the platform's calls: the C++ library's would change the
  // names themselves. A dependency file beside them makes them cleanable.
  WriteFile(home_ + "\\envs\\requirements.txt", "requests\n");
  for (const std::string& name : names) {
    const std::string env_dir = home_ + "\\envs\\" + name;
    ASSERT_TRUE(platform::MakeDirs(env_dir + "\\Lib\\site-packages\\pkg"));
    ASSERT_TRUE(platform::WriteFileDurable(env_dir + "\\pyvenv.cfg", "home = C:\\Python311\n"));
    ASSERT_TRUE(
        platform::WriteFileDurable(env_dir + "\\Lib\\site-packages\\pkg\\__init__.py", std::string(3000, 'p') + name));
  }
  const ProcessResult scanned = Run({"scan", "--json", "--all"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  std::set<std::string> listed;
  const auto parsed = nlohmann::json::parse(scanned.out);
  for (const auto& item : parsed["items"]) listed.insert(item["path"].get<std::string>());
  for (const std::string& name : names)
    ASSERT_TRUE(listed.contains(home_ + "\\envs\\" + name)) << name << "\n" << scanned.out;

  std::vector<std::string> clean = {"clean", "--yes"};
  for (const std::string& name : names) clean.push_back(home_ + "\\envs\\" + name);
  const ProcessResult cleaned = Run(clean);
  ASSERT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
  for (const std::string& name : names) EXPECT_FALSE(Exists(home_ + "\\envs\\" + name)) << name;

  std::vector<std::string> restore = {"restore"};
  for (const std::string& id : QuarantinedIds(Run({"quarantine"}).out)) restore.push_back(id);
  ASSERT_EQ(restore.size(), 1 + names.size());
  const ProcessResult restored = Run(restore);
  ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
  for (const std::string& name : names)
    EXPECT_EQ(platform::ReadFile(home_ + "\\envs\\" + name + "\\Lib\\site-packages\\pkg\\__init__.py").value_or(""),
              std::string(3000, 'p') + name);
}

// The manifest as the system's loader reads it from each executable.
TEST(ManifestTest, BothExecutablesCarryTheirSettings) {
  for (const std::string& program : {testing::BinaryPath(), CompanionPath()}) {
    SCOPED_TRACE(program);
    HMODULE image = LoadLibraryExW(platform::Wide(program).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string manifest(bytes, SizeofResource(image, found));
    FreeLibrary(image);
    for (
        const char* setting : {
            R"(<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>)",
            R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
            R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>)",
            R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>)",
            R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
        })
      EXPECT_NE(manifest.find(setting), std::string::npos) << setting << "\n" << manifest;
  }
}

// A console of this test's own, with code pages other than UTF-8, that
// the programs run here attach to; this process's standard handles stay.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) saved_.push_back(GetStdHandle(which));
    allocated_ = AllocConsole() != 0;
    // Wine without a terminal gives none.
    if (!SetConsoleCP(437) || !SetConsoleOutputCP(850)) GTEST_SKIP() << "no console to set code pages on";
  }
  void TearDown() override {
    if (allocated_) FreeConsole();
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t i = 0; i < saved_.size(); ++i) SetStdHandle(which[i], saved_[i]);
  }

  TempDir tmp_;
  std::map<std::string, std::string> env_ = {{"USERPROFILE", tmp_.Path()}, {"LOCALAPPDATA", tmp_.Path() + "\\local"}};

 private:
  std::vector<HANDLE> saved_;
  bool allocated_ = false;
};

TEST_F(ConsoleTest, CodePagesAreRestoredOnEveryExit) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{testing::BinaryPath(), "version"}, 0},
      {{testing::BinaryPath(), "no-such-command"}, 2},
      {{CompanionPath(), "restore", "no-such-id"}, 1},
  };
  for (const Case& c : cases) {
    const ProcessResult r = testing::RunProcess(c.args, env_);
    EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << r.err;
    EXPECT_EQ(GetConsoleCP(), 437u) << c.args[1];
    EXPECT_EQ(GetConsoleOutputCP(), 850u) << c.args[1];
  }
}

}  // namespace
}  // namespace pel
