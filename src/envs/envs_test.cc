#include "envs/envs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "envs/envs_fixture_test.h"
#include "tests/testutil.h"

namespace pel::envs {
namespace {

using pel::testing::MakeDirs;
using pel::testing::TempDir;
using pel::testing::WriteFile;

// A folder holding an environment "venv" beside the given files.
struct VenvCase {
  const char* label;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  bool movable;
};

// A venv is movable only beside a dependency file.
TEST(InspectTest, VenvDependencyFilesByFixedNameAndTheRequirementsGlob) {
  const std::vector<VenvCase> cases = {
      {"pyproject", {"pyproject.toml"}, {}, true},
      {"requirements", {"requirements.txt"}, {}, true},
      {"pipfile", {"Pipfile"}, {}, true},
      {"setup.py", {"setup.py"}, {}, true},
      {"setup.cfg", {"setup.cfg"}, {}, true},
      {"uv.lock", {"uv.lock"}, {}, true},
      {"poetry.lock", {"poetry.lock"}, {}, true},
      {"fixed name as folder", {}, {"setup.py"}, true},
      {"requirements glob", {"requirements-dev.txt"}, {}, true},
      {"glob with case", {"Requirements-dev.txt", "REQUIREMENTS.txt"}, {}, false},
      {"near misses", {"requirements.txt.bak", "requirements.tx", "my-requirements.txt", "README.md"}, {}, false},
      {"nothing", {}, {}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) WriteFile(dir / f, "");
    for (const auto& f : c.folders) MakeDirs(dir / f);
    MakeDirs(dir / "venv");
    EXPECT_EQ(Inspect(dir / "venv", "venv").Safety == "redownloadable", c.movable) << c.label;
  }
  EXPECT_EQ(Inspect("/nonexistent/pellarund-test/venv", "venv").Safety, "unknown");
}

TEST(InspectTest, VenvVerdictFollowsTheDependencyFiles) {
  TempDir project;
  MakeDirs(project / ".venv");
  auto a = Inspect(project / ".venv", "venv");
  EXPECT_EQ(a.ID, "python-venv");
  EXPECT_EQ(a.Name, "Python virtual environment");
  EXPECT_EQ(a.Safety, "unknown");
  EXPECT_EQ(a.Source, "");
  EXPECT_EQ(a.IfDeleted, "No dependency file next to it, so its packages may not be reproducible.");
  EXPECT_EQ(a.Info.Manager, "venv");
  EXPECT_EQ(a.Info.Project, project.path());
  EXPECT_FALSE(a.Info.Orphaned);

  WriteFile(project / "requirements-dev.txt", "requests\n");
  a = Inspect(project / ".venv", "venv");
  EXPECT_EQ(a.Safety, "redownloadable");
  EXPECT_EQ(a.Source, "https://docs.python.org/3/library/venv.html");
  EXPECT_EQ(a.IfDeleted,
            "Recreate it and reinstall from the project's dependency file (e.g. `uv sync` or `pip install -r "
            "requirements.txt`).");
  EXPECT_EQ(a.Info.Project, project.path());
  EXPECT_FALSE(a.Info.Orphaned);
}

TEST(InspectTest, CondaPoetryAndUnknownManagers) {
  TempDir env;
  WriteFile(env / "lib/python3.11/site-packages/six-1.16.0.dist-info/RECORD", "six.py,h,34549\n");

  auto a = Inspect(env.path(), "conda");
  EXPECT_EQ(a.ID, "conda-env");
  EXPECT_EQ(a.Name, "Conda environment");
  EXPECT_EQ(a.Safety, "unknown");
  EXPECT_EQ(a.Source, "");
  EXPECT_EQ(a.IfDeleted,
            "Conda environments are often built by hand without an environment file; check before removing.");
  EXPECT_EQ(a.Info.Project, "");
  ASSERT_EQ(a.Info.Packages.size(), 1u);
  EXPECT_EQ(a.Info.Packages[0].Name, "six");
  EXPECT_EQ(a.Info.Packages[0].Bytes, 34549);

  a = Inspect(env.path(), "poetry");
  EXPECT_EQ(a.ID, "poetry-env");
  EXPECT_EQ(a.Name, "Poetry environment");
  EXPECT_EQ(a.Safety, "redownloadable");
  EXPECT_EQ(a.Source, "https://docs.python.org/3/library/venv.html");
  EXPECT_EQ(a.IfDeleted, "Poetry recreates it on the next `poetry install` in its project.");
  EXPECT_EQ(a.Info.Manager, "poetry");
  EXPECT_EQ(a.Info.Project, "");
  EXPECT_FALSE(a.Info.Orphaned);
  EXPECT_EQ(a.Info.Packages.size(), 1u);

  a = Inspect(env.path(), "hatch");
  EXPECT_EQ(a.ID, "");
  EXPECT_EQ(a.Safety, "unknown");
  EXPECT_EQ(a.IfDeleted, kDefaultSentence);
  EXPECT_EQ(a.Info.Manager, "hatch");
  EXPECT_EQ(a.Info.Packages.size(), 1u);
}

TEST_F(PipenvTest, Verdicts) {
  MakeDirs(tmp_ / "work/app");
  struct Case {
    const char* label;
    std::string project_file;  // "-" for no file
    std::string safety;
    std::string sentence;
    std::string project;
    bool orphaned;
  };
  const std::string live = "Run `pipenv install` in the project to recreate it.";
  const std::string gone = "Its project folder no longer exists, so nothing uses it.";
  const std::vector<Case> cases = {
      {"no .project", "-", "unknown", kDefaultSentence, "", false},
      {"project exists", tmp_ / "work/app", "redownloadable", live, tmp_ / "work/app", false},
      {"blanks around", " \t" + tmp_ / "work/app" + "\r\n\n", "redownloadable", live, tmp_ / "work/app", false},
      {"project gone", tmp_ / "work/old", "redownloadable", gone, tmp_ / "work/old", true},
      {"parent gone too", tmp_ / "unplugged/app", "unknown", kDefaultSentence, tmp_ / "unplugged/app", false},
      {"relative path", "work/app", "unknown", kDefaultSentence, "work/app", false},
      {"empty", " \n", "unknown", kDefaultSentence, "", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(env_ + "/.project");
    if (c.project_file != "-") writeProject(c.project_file);
    const auto a = Inspect(env_, "pipenv");
    EXPECT_EQ(a.ID, "pipenv-env") << c.label;
    EXPECT_EQ(a.Name, "Pipenv environment") << c.label;
    EXPECT_EQ(a.Safety, c.safety) << c.label;
    EXPECT_EQ(a.Source, c.safety == "redownloadable" ? "https://docs.python.org/3/library/venv.html" : "") << c.label;
    EXPECT_EQ(a.IfDeleted, c.sentence) << c.label;
    EXPECT_EQ(a.Info.Project, c.project) << c.label;
    EXPECT_EQ(a.Info.Orphaned, c.orphaned) << c.label;
    EXPECT_EQ(a.Info.Manager, "pipenv") << c.label;
  }
}

TEST(InspectTest, EnvironmentWithoutSitePackagesHasNoPackages) {
  TempDir env;
  WriteFile(env / "pyvenv.cfg", "home = /usr/bin\n");
  for (const char* manager : {"venv", "poetry", "pipenv", "conda"})
    EXPECT_TRUE(Inspect(env.path(), manager).Info.Packages.empty()) << manager;
}

}  // namespace
}  // namespace pel::envs
