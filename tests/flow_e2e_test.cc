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
std::map<std::string, size_t> Fingerprint(const std::string& root) {
  // Folders themselves are not recorded, only files and links, so equal maps mean the same paths
  // with the same content, up to hash collisions.
  std::map<std::string, size_t> prints;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // is_symlink is tested first because is_regular_file follows links; a link is fingerprinted by
    // its target text, not by what it points at.
    if (it->is_symlink())
      prints[rel] = std::hash<std::string>()(fs::read_symlink(it->path()).string());
    else if (it->is_regular_file())
      prints[rel] = std::hash<std::string>()(testing::ReadFileText(it->path()));
  }
  return prints;
}

// True when the file exists and the test may execute it.
bool HaveTool(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

class FlowTest : public testing::ProgramTest {
 protected:
  // Keeps the rustup and cargo locations from the test's own environment, or else the /root ones,
  // because HOME points at the temporary home.
  std::map<std::string, std::string> Env() const override {
    std::map<std::string, std::string> vars = ProgramTest::Env();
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
  // Runs a real tool in cwd with the fixture's environment and no input.
  ProcessResult Tool(std::vector<std::string> args, const std::string& cwd) const {
    return testing::RunProcess(args, Env(), "", cwd);
  }

  void MakeNodeProject() {
    const std::string npm = "/usr/bin/npm";
    // Without npm, the node project is written by hand: a lockfile and one module.
    if (!HaveTool(npm)) {
      WriteFile(home_ + "/web/package-lock.json", "{}");
      WriteFile(home_ + "/web/node_modules/tiny/index.js", "module.exports = 1;\n");
      return;
    }
    WriteFile(tmp_ / "tiny/package.json", R"({"name":"tiny","version":"1.0.0","main":"index.js"})");
    WriteFile(tmp_ / "tiny/index.js", "module.exports = 42;\n");
    // npm pack turns the local package into tiny-1.0.0.tgz, named from its name and version, so
    // the install needs no registry.
    ASSERT_EQ(Tool({npm, "pack", "--silent"}, tmp_ / "tiny").status, 0);
    WriteFile(home_ + "/web/package.json", R"({"name":"web","version":"1.0.0"})");
    const ProcessResult installed = Tool({npm, "install", tmp_ / "tiny/tiny-1.0.0.tgz", "--offline", "--no-audit",
                                          "--no-fund", "--ignore-scripts", "--loglevel=error"},
                                         home_ + "/web");
    ASSERT_EQ(installed.status, 0) << installed.err;
    ASSERT_TRUE(fs::exists(home_ + "/web/node_modules/tiny/index.js"));
    ASSERT_TRUE(fs::exists(home_ + "/web/package-lock.json"));
  }

  void MakePythonProject() {
    WriteFile(home_ + "/py/requirements.txt", "requests\n");
    WriteFile(home_ + "/py/mod.py", "X = 1\n");
    // Creates .venv; importing mod from py then writes __pycache__ beside mod.py.
    ASSERT_EQ(Tool({"/usr/bin/python3", "-m", "venv", home_ + "/py/.venv"}, home_).status, 0);
    ASSERT_EQ(Tool({"/usr/bin/python3", "-c", "import mod"}, home_ + "/py").status, 0);
    ASSERT_TRUE(fs::exists(home_ + "/py/__pycache__"));
  }

  void MakeRustProject() {
    const std::string cargo = Env()["CARGO_HOME"] + "/bin/cargo";
    WriteFile(home_ + "/rs/Cargo.toml", "[package]\nname = \"rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    WriteFile(home_ + "/rs/src/main.rs", "fn main() {}\n");
    // When cargo is missing or the offline build fails, a 5000-byte file is written under
    // target/debug instead, so target exists either way.
    if (!HaveTool(cargo) || Tool({cargo, "build", "--offline", "--quiet"}, home_ + "/rs").status != 0)
      WriteFile(home_ + "/rs/target/debug/rs", std::string(5000, 'x'));
    ASSERT_TRUE(fs::exists(home_ + "/rs/target"));
  }
};

TEST_F(FlowTest, ScanCleanRestorePurge) {
  MakeNodeProject();
  MakePythonProject();
  MakeRustProject();
  // 11 MiB keeps the pip cache above the 10 MB cutoff, so the plain scan lists it.
  WriteFile(home_ + "/.cache/pip/http/blob", std::string(11 * 1024 * 1024, 'p'));
  WriteFile(home_ + "/notes/todo.txt", "keep me\n");
  // Taken before any clean; after the restore the home must match this exactly.
  const auto before = Fingerprint(home_);

  // The report: the pip cache is shown, small items only with --all.
  const ProcessResult scan = Run({"scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  // Progress and timing go to standard error, and the report goes to standard output.
  EXPECT_TRUE(scan.err.starts_with("Scanning ...\n"));
  EXPECT_TRUE(std::regex_search(scan.err, std::regex("Read [0-9]+ folders in [0-9]+\\.[0-9]s\\.\n$")));
  EXPECT_TRUE(std::regex_search(scan.out, std::regex("\\*   11\\.[0-9] MB  redownloadable  today      pip cache\n")))
      << scan.out;
  EXPECT_NE(scan.out.find("items under 10 MB hidden; --all shows them.\n"), std::string::npos);
  EXPECT_NE(scan.out.find("Move items to quarantine with: pellarund clean <path>\n"), std::string::npos);
  const ProcessResult all = Run({"scan", "--all"});
  for (const char* name : {"node_modules (per project)", "Python virtual environment",
                           "Python bytecode cache (__pycache__)", "Cargo build output (target/)", "npm package cache"})
    EXPECT_NE(all.out.find(name), std::string::npos) << name << "\n" << all.out;

  const ProcessResult json = Run({"scan", "--json"});
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.out.back(), '\n');
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["roots"], nlohmann::json::array({home_}));
  std::map<std::string, std::string> ids;  // path -> id
  // Maps each listed path to its definition id, so the detection of each tool's output can be
  // checked.
  for (const auto& item : parsed["items"]) ids[item["path"]] = item["id"];
  EXPECT_EQ(ids[home_ + "/web/node_modules"], "node-modules");
  EXPECT_EQ(ids[home_ + "/py/.venv"], "python-venv");
  EXPECT_EQ(ids[home_ + "/.cache/pip"], "pip-cache");
  EXPECT_EQ(ids[home_ + "/rs/target"], "cargo-target");

  // Move three items, then bring them back.
  const std::vector<std::string> picked = {home_ + "/web/node_modules", home_ + "/.cache/pip", home_ + "/py/.venv"};
  const ProcessResult dry = Run({"clean", "--dry-run", "--yes", picked[0]});
  EXPECT_TRUE(dry.out.ends_with(" to quarantine.\n")) << dry.out;
  EXPECT_TRUE(fs::exists(picked[0]));
  // Answering n declines: the status is 0 and nothing moves.
  const ProcessResult declined = Run({"clean", picked[0]}, "n\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_TRUE(fs::exists(picked[0]));
  std::vector<std::string> args = {"clean"};
  args.insert(args.end(), picked.begin(), picked.end());
  // " YES " with spaces and capitals still confirms, as the test expects.
  const ProcessResult cleaned = Run(args, " YES \n");
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_NE(cleaned.out.find("Move 3 items ("), std::string::npos);
  EXPECT_NE(cleaned.out.find(" to quarantine. The space comes back when it is purged in 14 days.\n"), std::string::npos)
      << cleaned.out;
  for (const auto& path : picked) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(home_ + "/notes/todo.txt"));

  const ProcessResult listed = Run({"quarantine"});
  std::vector<std::string> quarantined;
  // Captures the first column, the quarantine id that restore takes; items moved just now show 13
  // days left.
  const std::regex row("^(\\S+)\\s+.*  purge in 13d  (.*)$");
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) quarantined.push_back(m[1]);
  }
  ASSERT_EQ(quarantined.size(), 3u) << listed.out;
  // The last line must start with "3 items, " and be followed by the total size that comes after
  // the last comma.
  EXPECT_TRUE(listed.out.ends_with("3 items, " + listed.out.substr(listed.out.rfind(", ") + 2)));

  // Moving again fails: the folder is gone since the last scan.
  EXPECT_EQ(Run({"clean", "--yes", picked[1]}).status, 1);

  std::vector<std::string> restore = {"restore"};
  restore.insert(restore.end(), quarantined.begin(), quarantined.end());
  // Restoring all three must return every file and link unchanged, including those that were never
  // moved.
  const ProcessResult restored = Run(restore);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(Fingerprint(home_), before);
  EXPECT_EQ(Run({"quarantine"}).out, "Quarantine is empty.\n");

  // Purge everything after a second move. The first move took the items out
  // of the last scan, so they are found again first.
  ASSERT_EQ(Run({"scan"}).status, 0);
  ASSERT_EQ(Run({"clean", "--yes", picked[0]}).status, 0);
  // Only the node_modules from the second move is in quarantine, so exactly one item is purged.
  const ProcessResult purged = Run({"purge", "--all", "--yes"});
  EXPECT_TRUE(purged.out.starts_with("Purged 1 items (")) << purged.out;
  EXPECT_EQ(Run({"quarantine"}).out, "Quarantine is empty.\n");
  EXPECT_FALSE(fs::exists(picked[0]));
  // The project's lockfile stays, because only node_modules was moved.
  EXPECT_TRUE(fs::exists(home_ + "/web/package-lock.json"));
}

TEST_F(FlowTest, GrowthAgainstOlderHistory) {
  WriteFile(home_ + "/.cache/pip/blob", std::string(60 * 1024 * 1024, 'p'));
  testing::MakeDirs(data_ + "/pellarund");
  // An older record of 0 bytes of pip cache for this home and an npm-cache record for another
  // scope, both dated 2020-01-07, a Tuesday.
  WriteFile(data_ + "/pellarund/history.jsonl",
            "{\"time\":\"2020-01-07T10:00:00Z\",\"id\":\"pip-cache\",\"bytes\":0,\"scope\":\"" + home_ + "\"}\n" +
                "{\"time\":\"2020-01-07T10:00:00Z\",\"id\":\"npm-cache\",\"bytes\":1,\"scope\":\"/elsewhere\"}\n");
  const ProcessResult r = Run({"scan"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The 60 MiB cache shows as +60.0 MB, so MB counts 1024 * 1024 bytes here; the other scope's
  // record adds no line.
  EXPECT_TRUE(r.out.starts_with("Changed since Tue Jan 7:\n  +60.0 MB   pip cache\n\n")) << r.out;
  const std::string history = testing::ReadFileText(data_ + "/pellarund/history.jsonl");
  // The scan appends its own pip-cache record.
  EXPECT_NE(history.find("\"id\":\"pip-cache\",\"bytes\":"), std::string::npos);
}

TEST_F(FlowTest, FullDiskKeepsTheOldLastScan) {
  testing::MakeDirs(data_);
  // A 64 KiB tmpfs over the data folder, so a large last scan cannot be written.
  testing::TmpfsMount small(data_, "64k");
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  WriteFile(home_ + "/.cache/pip/blob", "x");
  ASSERT_EQ(Run({"scan"}).status, 0);
  const std::string before = testing::ReadFileText(data_ + "/pellarund/last-scan.json");
  // A deep tree with long names makes a last scan larger than the disk.
  for (int i = 0; i < 400; ++i)
    WriteFile(home_ + "/p" + std::to_string(i) + "/" + std::string(200, 'n') + "/__pycache__/x.pyc", "x");
  const ProcessResult r = Run({"scan", "--all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
  // The failed write leaves the earlier last scan byte for byte as it was.
  EXPECT_EQ(testing::ReadFileText(data_ + "/pellarund/last-scan.json"), before);
}

}  // namespace
}  // namespace pel
