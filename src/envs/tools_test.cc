// Environments made by the real tools (python -m venv, Pipenv, Poetry) in a
// temporary home folder, so the machine's own environments are never seen.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "envs/packages.h"
#include "tests/testutil.h"

namespace pel::envs {
namespace {

using pel::testing::RunProcess;
using pel::testing::TempDir;
using pel::testing::WriteFile;

// The tests call these tools by fixed absolute paths, and each test skips itself when a tool it
// needs is missing.
constexpr const char* kPython = "/usr/bin/python3.11";
constexpr const char* kPipenv = "/usr/bin/pipenv";
constexpr const char* kPoetry = "/usr/bin/poetry";

// X_OK asks whether the calling process may run the file. It does not ask whether the file merely
// exists.
bool Executable(const char* path) { return access(path, X_OK) == 0; }

// Everything the tools read from the environment points into home; nothing
// may reach the network.
std::map<std::string, std::string> ToolEnv(const std::string& home) {
  // These are the whole environment of each tool process. PATH holds only system folders, and
  // every per-user folder lies inside the temporary home.
  return {
      {"HOME", home},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"PATH", "/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", "C.UTF-8"},
      {"PIPENV_YES", "1"},
      {"PIPENV_NOSPIN", "1"},
      {"PIPENV_IGNORE_VIRTUALENVS", "1"},
      {"PIP_NO_INDEX", "1"},
      {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
      {"PYTHONDONTWRITEBYTECODE", "1"},
  };
}

// Any name other than HOME looks up as an empty string. This is how Find sees the machine when no
// XDG variable is set.
paths::EnvLookup HomeOnly(const std::string& home) {
  return [home](const std::string& name) { return name == "HOME" ? home : std::string(); };
}

// The status and both output streams are written into an assertion's message, so a failing tool
// run shows why.
std::string Describe(const pel::testing::ProcessResult& r) {
  return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
}

// "name version bytes" per package, read by Python's own csv module: an
// independent reading of the same install records.
std::vector<std::string> PythonView(const std::string& env_dir) {
  // The script repeats ParseDistInfo's naming in Python. It adds only rows with at least three
  // fields and a non-empty third field. It globs only lib/python*, so the Lib/site-packages layout
  // is not compared. A non-numeric size makes int() raise and the status turn nonzero.
  const std::string script =
      "import csv, glob, os, sys\n"
      "for d in sorted(glob.glob(os.path.join(sys.argv[1], 'lib/python*/site-packages/*.dist-info'))):\n"
      "    stem = os.path.basename(d)[:-len('.dist-info')]\n"
      "    name, _, version = stem.rpartition('-')\n"
      "    total = 0\n"
      "    with open(os.path.join(d, 'RECORD'), newline='') as f:\n"
      "        for row in csv.reader(f):\n"
      "            if len(row) >= 3 and row[2]: total += int(row[2])\n"
      "    print(name.lower().replace('_', '-').replace('.', '-'), version, total)\n";
  // Only PATH is passed, so the script does not depend on the tool variables.
  const auto r = RunProcess({kPython, "-c", script, env_dir}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sorting makes the comparison ignore order. Packages orders by size, and the glob orders by
  // folder name.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> OurView(const std::vector<Package>& list) {
  std::vector<std::string> lines;
  for (const auto& p : list) lines.push_back(p.name + " " + p.version + " " + std::to_string(p.bytes));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Bytes must be above zero, so a package whose record could not be read or summed does not count
// as present.
bool HasPackage(const std::vector<Package>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const Package& p) { return p.name == name && p.bytes > 0; });
}

// The comparator is the one Packages sorts with. is_sorted therefore checks that sizes never rise
// along the list.
bool LargestFirst(const std::vector<Package>& list) {
  return std::is_sorted(list.begin(), list.end(), [](const Package& a, const Package& b) { return a.bytes > b.bytes; });
}

TEST(RealToolsTest, PythonVenv) {
  if (!Executable(kPython)) GTEST_SKIP() << kPython << " is not installed";
  TempDir tmp;
  const std::string project = tmp / "proj";
  WriteFile(project + "/requirements.txt", "");
  const auto made = RunProcess({kPython, "-m", "venv", project + "/.venv"}, ToolEnv(tmp / "home"));
  ASSERT_EQ(made.status, 0) << Describe(made);

  // This reads the environment the venv module has just made inside the project.
  const auto list = Packages(project + "/.venv");
  EXPECT_TRUE(HasPackage(list, "pip"));
  EXPECT_TRUE(LargestFirst(list));
  // Our reading and Python's csv reading of the same records must agree on every name, version and
  // byte count.
  EXPECT_EQ(OurView(list), PythonView(project + "/.venv"));

  const auto a = Inspect(project + "/.venv", "venv");
  EXPECT_EQ(a.id, "python-venv");
  EXPECT_EQ(a.safety, "redownloadable");
  EXPECT_EQ(a.info.project, project);
  // Inspect must report the same packages that Packages reports for that folder.
  EXPECT_EQ(OurView(a.info.packages), OurView(list));
}

TEST(RealToolsTest, PipenvEnvironmentAndItsProject) {
  if (!Executable(kPython)) GTEST_SKIP() << kPython << " is not installed";
  if (!Executable(kPipenv)) GTEST_SKIP() << kPipenv << " is not installed (Debian package pipenv)";
  TempDir tmp;
  const std::string home = tmp / "home";
  const std::string project = tmp / "code/App";
  WriteFile(project + "/Pipfile", "[packages]\n\n[dev-packages]\n\n[requires]\npython_version = \"3.11\"\n");
  const auto made = RunProcess({kPipenv, "--python", kPython}, ToolEnv(home), "", project);
  ASSERT_EQ(made.status, 0) << Describe(made);

  // This expects the temporary home to hold only the one environment Pipenv just made.
  const auto found = Find(HomeOnly(home));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].manager, "pipenv");
  // rfind with a start of 0 matches only at position 0, so this is a prefix test. The folder's
  // name begins with the project's name followed by a hyphen.
  EXPECT_EQ(found[0].path.rfind(home + "/.local/share/virtualenvs/App-", 0), 0u) << found[0].path;
  const std::string env = found[0].path;

  auto a = Inspect(env, "pipenv");
  EXPECT_EQ(a.id, "pipenv-env");
  EXPECT_EQ(a.safety, "redownloadable");
  EXPECT_EQ(a.if_deleted, "Run `pipenv install` in the project to recreate it.");
  EXPECT_EQ(a.info.project, project);
  EXPECT_FALSE(a.info.orphaned);
  EXPECT_TRUE(HasPackage(a.info.packages, "pip"));
  EXPECT_TRUE(LargestFirst(a.info.packages));

  // The project moves away, its parent stays: orphaned.
  ASSERT_EQ(rename(project.c_str(), (tmp / "code/App-moved").c_str()), 0);
  a = Inspect(env, "pipenv");
  EXPECT_EQ(a.safety, "redownloadable");
  EXPECT_EQ(a.if_deleted, "Its project folder no longer exists, so nothing uses it.");
  EXPECT_EQ(a.info.project, project);
  EXPECT_TRUE(a.info.orphaned);

  // The parent goes too (an unplugged drive looks like this): unknown.
  ASSERT_EQ(rename((tmp / "code").c_str(), (tmp / "code-moved").c_str()), 0);
  a = Inspect(env, "pipenv");
  EXPECT_EQ(a.safety, "unknown");
  EXPECT_EQ(a.info.project, project);
  EXPECT_FALSE(a.info.orphaned);
}

// The expected environment name in Find's result starts with the project's name, "demo". The hash
// read from that name must match our own PoetryHash of the project.
TEST(RealToolsTest, PoetryEnvironmentNameHash) {
  if (!Executable(kPython)) GTEST_SKIP() << kPython << " is not installed";
  if (!Executable(kPoetry)) GTEST_SKIP() << kPoetry << " is not installed (Debian package python3-poetry)";
  TempDir tmp;
  const std::string home = tmp / "home";
  // Upper-case letters in the path: Poetry keeps them in its hash on POSIX.
  const std::string project = tmp / "code/Demo";
  WriteFile(project + "/pyproject.toml",
            "[tool.poetry]\nname = \"demo\"\nversion = \"0.1.0\"\ndescription = \"\"\n"
            "authors = [\"Test <test@example.com>\"]\n\n[tool.poetry.dependencies]\npython = \"^3.11\"\n\n"
            "[build-system]\nrequires = [\"poetry-core\"]\nbuild-backend = \"poetry.core.masonry.api\"\n");
  const auto made = RunProcess({kPoetry, "--no-interaction", "env", "use", kPython}, ToolEnv(home), "", project);
  ASSERT_EQ(made.status, 0) << Describe(made);

  // Poetry keeps a file (envs.toml) beside its environments: not an entry.
  const auto found = Find(HomeOnly(home));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].manager, "poetry");
  const std::string name = paths::BaseName(found[0].path);
  // rfind with a start of 0 tests for the prefix "demo-" only.
  EXPECT_EQ(name.rfind("demo-", 0), 0u) << name;

  const auto hash = PoetryEnvHash(found[0].path);
  ASSERT_TRUE(hash.has_value()) << name;
  EXPECT_EQ(*hash, PoetryHash(project));
  // On POSIX the hash keeps letter case, so the lower-case spelling of the path must give a
  // different hash.
  EXPECT_NE(*hash, PoetryHash(tmp / "code/demo"));

  const auto a = Inspect(found[0].path, "poetry");
  EXPECT_EQ(a.id, "poetry-env");
  EXPECT_EQ(a.safety, "redownloadable");
  EXPECT_TRUE(HasPackage(a.info.packages, "pip"));
}

// The tools follow XDG_CACHE_HOME and XDG_DATA_HOME, and Poetry hashes the
// project's real path: a home reached through a link must not hide the
// environment's owner.
TEST(RealToolsTest, XdgFoldersAndALinkedHome) {
  if (!Executable(kPython)) GTEST_SKIP() << kPython << " is not installed";
  if (!Executable(kPipenv) || !Executable(kPoetry)) GTEST_SKIP() << "pipenv or poetry is not installed";
  TempDir tmp;
  pel::testing::MakeDirs(tmp / "real-home");
  // home is a symbolic link to real-home. The tools are then run from project paths that pass
  // through the link.
  ASSERT_EQ(symlink((tmp / "real-home").c_str(), (tmp / "home").c_str()), 0);
  const std::string home = tmp / "home";
  std::map<std::string, std::string> vars = ToolEnv(home);
  // These two overrides move Poetry's cache and Pipenv's data out of the home.
  vars["XDG_CACHE_HOME"] = tmp / "xdg-cache";
  vars["XDG_DATA_HOME"] = tmp / "xdg-data";
  // This lookup answers from the same map the tools ran with, so Find sees the same overrides.
  const auto lookup = [&vars](const std::string& name) {
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };

  const std::string pipenv_project = home + "/code/App";
  WriteFile(pipenv_project + "/Pipfile", "[packages]\n\n[requires]\npython_version = \"3.11\"\n");
  const auto pipenv_made = RunProcess({kPipenv, "--python", kPython}, vars, "", pipenv_project);
  ASSERT_EQ(pipenv_made.status, 0) << Describe(pipenv_made);
  const std::string poetry_project = home + "/code/Demo";
  WriteFile(poetry_project + "/pyproject.toml",
            "[tool.poetry]\nname = \"demo\"\nversion = \"0.1.0\"\ndescription = \"\"\n"
            "authors = [\"Test <test@example.com>\"]\n\n[tool.poetry.dependencies]\npython = \"^3.11\"\n");
  const auto poetry_made = RunProcess({kPoetry, "--no-interaction", "env", "use", kPython}, vars, "", poetry_project);
  ASSERT_EQ(poetry_made.status, 0) << Describe(poetry_made);

  const auto found = Find(lookup);
  // The test expects both environments, Poetry's first, and each one under its XDG folder and not
  // under home.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].manager, "poetry");
  EXPECT_EQ(found[0].path.rfind(tmp / "xdg-cache/pypoetry/virtualenvs/demo-", 0), 0u) << found[0].path;
  EXPECT_EQ(found[1].manager, "pipenv");
  EXPECT_EQ(found[1].path.rfind(tmp / "xdg-data/virtualenvs/App-", 0), 0u) << found[1].path;
  EXPECT_EQ(Inspect(found[1].path, "pipenv").safety, "redownloadable");

  // The walk meets the project through the link; the hash is the real path's.
  const auto hash = PoetryEnvHash(found[0].path);
  ASSERT_TRUE(hash.has_value());
  // PoetryHash resolves the link through RealPath. Hashing the linked spelling and the real
  // spelling must therefore give the same eight characters that Poetry put in the name.
  EXPECT_EQ(*hash, PoetryHash(poetry_project));
  EXPECT_EQ(*hash, PoetryHash(tmp / "real-home/code/Demo"));
  // Nothing of either tool went to the folders the variables replace.
  EXPECT_EQ(access((home + "/.cache/pypoetry/virtualenvs").c_str(), F_OK), -1);
  EXPECT_EQ(access((home + "/.local/share/virtualenvs").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace pel::envs
