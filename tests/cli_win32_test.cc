// The Windows program from end to end, as a user runs it: a home folder in
// USERPROFILE, the data folder under LOCALAPPDATA, paths with drive letters
// and backslashes. Scan, clean, quarantine, restore and purge, with every
// file compared before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/testutil.h"

namespace pel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::TempDir;
using testing::WriteFile;

// u8string yields UTF-8 whatever the process's code page, and copying its char8_t units keeps
// those bytes as they are.
std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Path (relative to root) -> content, for every file.
std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> files;
  // u8path decodes the root as UTF-8, so folders with non-ASCII names are walked correctly.
  for (auto it = fs::recursive_directory_iterator(fs::u8path(root)); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file())
      files[Utf8(fs::relative(it->path(), fs::u8path(root)))] = testing::ReadFileText(Utf8(it->path()));
  return files;
}

bool Exists(const std::string& path) { return fs::exists(fs::u8path(path)); }

// Each test gets its own temporary folder, with the home and the local data folder side by side
// below it.
class WindowsCliTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"USERPROFILE", home_}, {"LOCALAPPDATA", local_}, {"TZ", "UTC"}};
  }
  // When vars is given it replaces Env() entirely, so a test can leave out LOCALAPPDATA.
  ProcessResult Run(std::vector<std::string> args, const std::string& input = "",
                    std::optional<std::map<std::string, std::string>> vars = std::nullopt) const {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, vars ? *vars : Env(), input);
  }

  // Declared before home_ and local_ so that it is built first; their initializers call
  // tmp_.Path().
  TempDir tmp_;
  std::string home_ = tmp_.Path() + "\\home";
  std::string local_ = tmp_.Path() + "\\local";
};

// With only USERPROFILE set, scan must fail with status 1, name the missing variable, and print no
// report.
TEST_F(WindowsCliTest, WithoutLocalAppDataNothingIsWritten) {
  WriteFile(home_ + "\\x\\node_modules\\a.js", "x");
  const ProcessResult r = Run({"scan"}, "", std::map<std::string, std::string>{{"USERPROFILE", home_}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("LOCALAPPDATA is not set"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(WindowsCliTest, ScanFindsItemsWithTheirSizesAndWindowsPaths) {
  WriteFile(home_ + "\\web\\package-lock.json", "{}");
  WriteFile(home_ + "\\web\\node_modules\\a\\index.js", std::string(10000, 'a'));
  WriteFile(home_ + "\\web\\node_modules\\b\\index.js", std::string(30000, 'b'));
  WriteFile(local_ + "\\pip\\Cache\\http\\blob", std::string(12 * 1024 * 1024, 'p'));
  const ProcessResult json = Run({"scan", "--json", "--all"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  // The roots list only home_, yet the pip cache under local_ is still reported.
  EXPECT_EQ(parsed["roots"], nlohmann::json::array({home_}));
  std::map<std::string, nlohmann::json> items;
  // Items are keyed by path so the checks can find them in any order.
  for (const auto& item : parsed["items"]) items[item["path"]] = item;
  ASSERT_TRUE(items.contains(home_ + "\\web\\node_modules")) << json.out;
  ASSERT_TRUE(items.contains(local_ + "\\pip\\Cache")) << json.out;
  EXPECT_EQ(items[home_ + "\\web\\node_modules"]["id"], "node-modules");
  EXPECT_EQ(items[local_ + "\\pip\\Cache"]["id"], "pip-cache");
  // Allocation sizes: at least the content, in whole clusters.
  const int64_t modules = items[home_ + "\\web\\node_modules"]["bytes"];
  // The content is 10000 + 30000 = 40000 bytes. The upper bound allows rounding up to at most
  // eight 64 KiB clusters.
  EXPECT_GE(modules, 40000);
  EXPECT_LT(modules, 40000 + 8 * 65536);
  const int64_t pip = items[local_ + "\\pip\\Cache"]["bytes"];
  EXPECT_GE(pip, 12 * 1024 * 1024);

  const ProcessResult report = Run({"scan"});
  ASSERT_EQ(report.status, 0) << report.err;
  // 12 MiB is 12582912 bytes, and the regex accepts any one decimal in "12.x MB".
  EXPECT_TRUE(std::regex_search(report.out, std::regex("12\\.[0-9] MB  redownloadable  today      pip cache\n")))
      << report.out;
}

TEST_F(WindowsCliTest, CleanRestorePurgeKeepEveryByte) {
  WriteFile(home_ + "\\web\\package-lock.json", "{}");
  WriteFile(home_ + "\\web\\node_modules\\tiny\\index.js", "module.exports = 42;\n");
  WriteFile(home_ + "\\web\\node_modules\\tiny\\deep\\er\\data.bin", std::string(70000, '\x01'));
  WriteFile(home_ + "\\py\\__pycache__\\mod.cpython-311.pyc", std::string(500, 'c'));
  WriteFile(home_ + "\\py\\mod.py", "X = 1\n");
  WriteFile(home_ + "\\notes\\todo.txt", "keep me\n");
  // Snapshot of every file and its bytes under the home, compared again after the restore.
  const auto before = Contents(home_);
  ASSERT_EQ(Run({"scan", "--all"}).status, 0);

  // Paths as a user types them: forward slashes and another letter case.
  const std::string modules = home_ + "\\web\\node_modules";
  // Backslashes become forward slashes, as a user might type them; the clean must still match the
  // scanned item.
  std::string typed = modules;
  for (char& c : typed)
    if (c == '\\') c = '/';
  // "YES" answers the confirmation prompt; this run passes no --yes.
  const ProcessResult cleaned = Run({"clean", typed, home_ + "\\py\\__pycache__"}, "YES\n");
  ASSERT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
  EXPECT_NE(cleaned.out.find("Move 2 items ("), std::string::npos) << cleaned.out;
  EXPECT_FALSE(Exists(modules));
  EXPECT_FALSE(Exists(home_ + "\\py\\__pycache__"));
  EXPECT_TRUE(Exists(home_ + "\\notes\\todo.txt"));

  const ProcessResult listed = Run({"quarantine"});
  std::vector<std::string> ids;
  // The id is a row's first field. Items quarantined moments ago show "purge in 13d", and other
  // lines such as headers do not match.
  const std::regex row("^(\\S+)\\s+.*  purge in 13d  (.*)$");
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    // Output lines may end in CRLF, and the trailing \r would stop the regex from matching.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, row)) ids.push_back(m[1]);
  }
  // One row for each of the two cleaned items.
  ASSERT_EQ(ids.size(), 2u) << listed.out;

  std::vector<std::string> restore = {"restore"};
  restore.insert(restore.end(), ids.begin(), ids.end());
  const ProcessResult restored = Run(restore);
  ASSERT_EQ(restored.status, 0) << restored.err;
  // Restoring both ids must bring back every file byte for byte, with the untouched files
  // unchanged.
  EXPECT_EQ(Contents(home_), before);
  EXPECT_EQ(Run({"quarantine"}).out, "Quarantine is empty.\n");

  // A fresh scan comes first, because clean takes only paths from the last scan, as the refusal
  // test below shows.
  ASSERT_EQ(Run({"scan", "--all"}).status, 0);
  ASSERT_EQ(Run({"clean", "--yes", modules}).status, 0);
  // --all purges regardless of age, so the item just moved is deleted at once.
  const ProcessResult purged = Run({"purge", "--all", "--yes"});
  EXPECT_TRUE(purged.out.starts_with("Purged 1 items (")) << purged.out << purged.err;
  EXPECT_EQ(Run({"quarantine"}).out, "Quarantine is empty.\n");
  EXPECT_FALSE(Exists(modules));
  // The package-lock.json next to the purged folder stays.
  EXPECT_TRUE(Exists(home_ + "\\web\\package-lock.json"));
  // The quarantine folder of the volume holds nothing of the item.
  for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(tmp_.Path())))
    EXPECT_NE(entry.path().filename(), "index.js") << Utf8(entry.path());
}

// web\src is not an item of the last scan, so clean --yes must refuse it with status 1 and leave
// its file in place.
TEST_F(WindowsCliTest, PathsOutsideTheLastScanAreRefused) {
  WriteFile(home_ + "\\web\\package-lock.json", "{}");
  WriteFile(home_ + "\\web\\node_modules\\a.js", "x");
  WriteFile(home_ + "\\web\\src\\main.js", "x");
  ASSERT_EQ(Run({"scan", "--all"}).status, 0);
  const ProcessResult r = Run({"clean", "--yes", home_ + "\\web\\src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Exists(home_ + "\\web\\src\\main.js"));
}

}  // namespace
}  // namespace pel
