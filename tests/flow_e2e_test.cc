// The command line from end to end on a home folder made by real tools:
// scan, clean, quarantine, restore and purge, with every file compared
// before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/program_fixture.h"

namespace pel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::WriteFile;

// Path (relative to root) -> hash of content, for every file and link.
std::map<std::string, size_t> fingerprint(const std::string& root) {
  std::map<std::string, size_t> prints;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      prints[rel] = std::hash<std::string>()(fs::read_symlink(it->path()).string());
    else if (it->is_regular_file())
      prints[rel] = std::hash<std::string>()(testing::ReadFileText(it->path()));
  }
  return prints;
}

bool haveTool(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

class FlowTest : public testing::ProgramTest {
 protected:
  std::map<std::string, std::string> env() const override {
    std::map<std::string, std::string> vars = ProgramTest::env();
    // Cargo finds its toolchain through these when HOME is elsewhere.
    if (const char* rustup = std::getenv("RUSTUP_HOME"))
      vars["RUSTUP_HOME"] = rustup;
    else
      vars["RUSTUP_HOME"] = "/root/.rustup";
    if (const char* cargo = std::getenv("CARGO_HOME"))
      vars["CARGO_HOME"] = cargo;
    else
      vars["CARGO_HOME"] = "/root/.cargo";
    return vars;
  }
  ProcessResult tool(std::vector<std::string> args, const std::string& cwd) const {
    return testing::RunProcess(args, env(), "", cwd);
  }

  void makeNodeProject() {
    const std::string npm = "/usr/bin/npm";
    if (!haveTool(npm)) {
      WriteFile(home + "/web/package-lock.json", "{}");
      WriteFile(home + "/web/node_modules/tiny/index.js", "module.exports = 1;\n");
      return;
    }
    WriteFile(tmp / "tiny/package.json", R"({"name":"tiny","version":"1.0.0","main":"index.js"})");
    WriteFile(tmp / "tiny/index.js", "module.exports = 42;\n");
    ASSERT_EQ(tool({npm, "pack", "--silent"}, tmp / "tiny").status, 0);
    WriteFile(home + "/web/package.json", R"({"name":"web","version":"1.0.0"})");
    const ProcessResult installed = tool({npm, "install", tmp / "tiny/tiny-1.0.0.tgz", "--offline", "--no-audit",
                                          "--no-fund", "--ignore-scripts", "--loglevel=error"},
                                         home + "/web");
    ASSERT_EQ(installed.status, 0) << installed.err;
    ASSERT_TRUE(fs::exists(home + "/web/node_modules/tiny/index.js"));
    ASSERT_TRUE(fs::exists(home + "/web/package-lock.json"));
  }

  void makePythonProject() {
    WriteFile(home + "/py/requirements.txt", "requests\n");
    WriteFile(home + "/py/mod.py", "X = 1\n");
    ASSERT_EQ(tool({"/usr/bin/python3", "-m", "venv", home + "/py/.venv"}, home).status, 0);
    ASSERT_EQ(tool({"/usr/bin/python3", "-c", "import mod"}, home + "/py").status, 0);
    ASSERT_TRUE(fs::exists(home + "/py/__pycache__"));
  }

  void makeRustProject() {
    const std::string cargo = env()["CARGO_HOME"] + "/bin/cargo";
    WriteFile(home + "/rs/Cargo.toml", "[package]\nname = \"rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    WriteFile(home + "/rs/src/main.rs", "fn main() {}\n");
    if (!haveTool(cargo) || tool({cargo, "build", "--offline", "--quiet"}, home + "/rs").status != 0)
      WriteFile(home + "/rs/target/debug/rs", std::string(5000, 'x'));
    ASSERT_TRUE(fs::exists(home + "/rs/target"));
  }
};

TEST_F(FlowTest, ScanCleanRestorePurge) {
  makeNodeProject();
  makePythonProject();
  makeRustProject();
  WriteFile(home + "/.cache/pip/http/blob", std::string(11 * 1024 * 1024, 'p'));
  WriteFile(home + "/notes/todo.txt", "keep me\n");
  const auto before = fingerprint(home);

  // The report: the pip cache is shown, small items only with --all.
  const ProcessResult scan = run({"scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(scan.err.starts_with("Scanning ...\n"));
  EXPECT_TRUE(std::regex_search(scan.err, std::regex("Read [0-9]+ folders in [0-9]+\\.[0-9]s\\.\n$")));
  EXPECT_TRUE(std::regex_search(scan.out, std::regex("\\*   11\\.[0-9] MB  redownloadable  today      pip cache\n")))
      << scan.out;
  EXPECT_NE(scan.out.find("items under 10 MB hidden; --all shows them.\n"), std::string::npos);
  EXPECT_NE(scan.out.find("Move items to quarantine with: pellarund clean <path>\n"), std::string::npos);
  const ProcessResult all = run({"scan", "--all"});
  for (const char* name : {"node_modules (per project)", "Python virtual environment",
                           "Python bytecode cache (__pycache__)", "Cargo build output (target/)", "npm package cache"})
    EXPECT_NE(all.out.find(name), std::string::npos) << name << "\n" << all.out;

  const ProcessResult json = run({"scan", "--json"});
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.back(), '\n');
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["roots"], nlohmann::json::array({home}));
  std::map<std::string, std::string> ids;  // path -> id
  for (const auto& item : parsed["items"]) ids[item["path"]] = item["id"];
  EXPECT_EQ(ids[home + "/web/node_modules"], "node-modules");
  EXPECT_EQ(ids[home + "/py/.venv"], "python-venv");
  EXPECT_EQ(ids[home + "/.cache/pip"], "pip-cache");
  EXPECT_EQ(ids[home + "/rs/target"], "cargo-target");

  // Move three items, then bring them back.
  const std::vector<std::string> picked = {home + "/web/node_modules", home + "/.cache/pip", home + "/py/.venv"};
  const ProcessResult dry = run({"clean", "--dry-run", "--yes", picked[0]});
  EXPECT_TRUE(dry.out.ends_with(" to quarantine.\n")) << dry.out;
  EXPECT_TRUE(fs::exists(picked[0]));
  const ProcessResult declined = run({"clean", picked[0]}, "n\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_TRUE(fs::exists(picked[0]));
  std::vector<std::string> args = {"clean"};
  args.insert(args.end(), picked.begin(), picked.end());
  const ProcessResult cleaned = run(args, " YES \n");
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_NE(cleaned.out.find("Move 3 items ("), std::string::npos);
  EXPECT_NE(cleaned.out.find(" to quarantine. The space comes back when it is purged in 14 days.\n"), std::string::npos)
      << cleaned.out;
  for (const auto& path : picked) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(home + "/notes/todo.txt"));

  const ProcessResult listed = run({"quarantine"});
  std::vector<std::string> quarantined;
  const std::regex row("^(\\S+)\\s+.*  purge in 13d  (.*)$");
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) quarantined.push_back(m[1]);
  }
  ASSERT_EQ(quarantined.size(), 3u) << listed.out;
  EXPECT_TRUE(listed.out.ends_with("3 items, " + listed.out.substr(listed.out.rfind(", ") + 2)));

  // Moving again fails: the folder is gone since the last scan.
  EXPECT_EQ(run({"clean", "--yes", picked[1]}).status, 1);

  std::vector<std::string> restore = {"restore"};
  restore.insert(restore.end(), quarantined.begin(), quarantined.end());
  const ProcessResult restored = run(restore);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(fingerprint(home), before);
  EXPECT_EQ(run({"quarantine"}).out, "Quarantine is empty.\n");

  // Purge everything after a second move. The first move took the items out
  // of the last scan, so they are found again first.
  ASSERT_EQ(run({"scan"}).status, 0);
  ASSERT_EQ(run({"clean", "--yes", picked[0]}).status, 0);
  const ProcessResult purged = run({"purge", "--all", "--yes"});
  EXPECT_TRUE(purged.out.starts_with("Purged 1 items (")) << purged.out;
  EXPECT_EQ(run({"quarantine"}).out, "Quarantine is empty.\n");
  EXPECT_FALSE(fs::exists(picked[0]));
  EXPECT_TRUE(fs::exists(home + "/web/package-lock.json"));
}

TEST_F(FlowTest, GrowthAgainstOlderHistory) {
  WriteFile(home + "/.cache/pip/blob", std::string(60 * 1024 * 1024, 'p'));
  testing::MakeDirs(data + "/pellarund");
  WriteFile(data + "/pellarund/history.jsonl",
            "{\"time\":\"2020-01-07T10:00:00Z\",\"id\":\"pip-cache\",\"bytes\":0,\"scope\":\"" + home + "\"}\n" +
                "{\"time\":\"2020-01-07T10:00:00Z\",\"id\":\"npm-cache\",\"bytes\":1,\"scope\":\"/elsewhere\"}\n");
  const ProcessResult r = run({"scan"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Changed since Tue Jan 7:\n  +60.0 MB   pip cache\n\n")) << r.out;
  const std::string history = testing::ReadFileText(data + "/pellarund/history.jsonl");
  EXPECT_NE(history.find("\"id\":\"pip-cache\",\"bytes\":"), std::string::npos);
}

TEST_F(FlowTest, FullDiskKeepsTheOldLastScan) {
  testing::MakeDirs(data);
  testing::TmpfsMount small(data, "64k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  WriteFile(home + "/.cache/pip/blob", "x");
  ASSERT_EQ(run({"scan"}).status, 0);
  const std::string before = testing::ReadFileText(data + "/pellarund/last-scan.json");
  // A deep tree with long names makes a last scan larger than the disk.
  for (int i = 0; i < 400; ++i)
    WriteFile(home + "/p" + std::to_string(i) + "/" + std::string(200, 'n') + "/__pycache__/x.pyc", "x");
  const ProcessResult r = run({"scan", "--all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadFileText(data + "/pellarund/last-scan.json"), before);
}

}  // namespace
}  // namespace pel
