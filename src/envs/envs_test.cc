/*
 * Exercises Inspect and HoldsDependencyFile on fixtures any platform can build. These cover venvs
 * judged by the dependency files beside them, the conda, poetry and unknown-manager verdicts,
 * Pipenv's .project cases through the shared PipenvTest fixture, and packages read from an install
 * record. Each case builds its own temporary folders and checks the Assessment fields one by one.
 */
#include "envs/envs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "envs/envs_fixture_test.h"
#include "envs/venv.h"
#include "platform/listing.h"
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
  // Names created as folders rather than files: matching goes by entry name alone, so a folder
  // called setup.py still counts.
  std::vector<std::string> folders;
  // Expected both for the redownloadable verdict from Inspect and for HoldsDependencyFile on the
  // parent's listing.
  bool movable;
};

// A venv is movable only beside a dependency file.
TEST(InspectTest, VenvDependencyFilesByFixedNameAndTheRequirementsGlob) {
  // The glob compares with case, so Requirements-dev.txt misses. Among the near misses,
  // "requirements.tx" and the ".bak" name fail the ".txt" ending, and "my-requirements.txt" fails
  // the "requirements" start.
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
    // A fresh folder per case keeps one case's files from satisfying the next.
    TempDir dir;
    for (const auto& f : c.files) WriteFile(dir / f, "");
    for (const auto& f : c.folders) MakeDirs(dir / f);
    MakeDirs(dir / "venv");
    // Called without a known answer for the parent, Inspect lists the parent folder itself to look
    // for a dependency file.
    EXPECT_EQ(Inspect(dir / "venv", "venv").safety == "redownloadable", c.movable) << c.label;
    // A walk judges by the listing it made of the folder, with each entry's status.
    auto listed = platform::ListDir(dir.Path(), platform::ListDetail::Status).Complete();
    ASSERT_TRUE(listed) << c.label;
    // Both paths must agree: the listing the walk already holds and the listing Inspect makes give
    // the same answer.
    EXPECT_EQ(HoldsDependencyFile(*listed), c.movable) << c.label;
  }
  // With no folder to list, the fallback asks for each fixed name by Lstat; every lookup fails, so
  // the verdict stays unknown.
  EXPECT_EQ(Inspect("/nonexistent/pellarund-test/venv", "venv").safety, "unknown");
}

TEST(InspectTest, VenvVerdictFollowsTheDependencyFiles) {
  TempDir project;
  MakeDirs(project / ".venv");
  auto a = Inspect(project / ".venv", "venv");
  EXPECT_EQ(a.id, "python-venv");
  EXPECT_EQ(a.name, "Python virtual environment");
  // Without a dependency file the venv keeps the default "unknown" safety and gets no source, yet
  // its parent is still recorded as the project.
  EXPECT_EQ(a.safety, "unknown");
  EXPECT_EQ(a.source, "");
  EXPECT_EQ(a.if_deleted, "No dependency file next to it, so its packages may not be reproducible.");
  EXPECT_EQ(a.info.manager, "venv");
  EXPECT_EQ(a.info.project, project.Path());
  EXPECT_FALSE(a.info.orphaned);

  // "requirements-dev.txt" is at least as long as "requirements.txt", starts with "requirements"
  // and ends with ".txt", so the glob accepts it.
  WriteFile(project / "requirements-dev.txt", "requests\n");
  a = Inspect(project / ".venv", "venv");
  EXPECT_EQ(a.safety, "redownloadable");
  EXPECT_EQ(a.source, "https://docs.python.org/3/library/venv.html");
  EXPECT_EQ(a.if_deleted,
            "Recreate it and reinstall from the project's dependency file (e.g. `uv sync` or `pip install -r "
            "requirements.txt`).");
  EXPECT_EQ(a.info.project, project.Path());
  EXPECT_FALSE(a.info.orphaned);
}

TEST(InspectTest, CondaPoetryAndUnknownManagers) {
  TempDir env;
  // The single record row gives a size of 34549, which becomes the package's byte count.
  WriteFile(env / "lib/python3.11/site-packages/six-1.16.0.dist-info/RECORD", "six.py,h,34549\n");

  auto a = Inspect(env.Path(), "conda");
  EXPECT_EQ(a.id, "conda-env");
  EXPECT_EQ(a.name, "Conda environment");
  EXPECT_EQ(a.safety, "unknown");
  EXPECT_EQ(a.source, "");
  EXPECT_EQ(a.if_deleted,
            "Conda environments are often built by hand without an environment file; check before removing.");
  EXPECT_EQ(a.info.project, "");
  ASSERT_EQ(a.info.packages.size(), 1u);
  EXPECT_EQ(a.info.packages[0].name, "six");
  EXPECT_EQ(a.info.packages[0].bytes, 34549);

  a = Inspect(env.Path(), "poetry");
  EXPECT_EQ(a.id, "poetry-env");
  EXPECT_EQ(a.name, "Poetry environment");
  EXPECT_EQ(a.safety, "redownloadable");
  EXPECT_EQ(a.source, "https://docs.python.org/3/library/venv.html");
  EXPECT_EQ(a.if_deleted, "Poetry recreates it on the next `poetry install` in its project.");
  EXPECT_EQ(a.info.manager, "poetry");
  EXPECT_EQ(a.info.project, "");
  EXPECT_FALSE(a.info.orphaned);
  EXPECT_EQ(a.info.packages.size(), 1u);

  // No branch of the verdict matches this manager, so the id stays empty and the default sentence
  // remains. Packages are still read because that happens before the manager is looked at.
  a = Inspect(env.Path(), "hatch");
  EXPECT_EQ(a.id, "");
  EXPECT_EQ(a.safety, "unknown");
  EXPECT_EQ(a.if_deleted, kDefaultSentence);
  EXPECT_EQ(a.info.manager, "hatch");
  EXPECT_EQ(a.info.packages.size(), 1u);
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
  // Leading and trailing blanks are trimmed. A project whose parent is also missing is not called
  // orphaned. A relative path is kept as written but claims nothing, and blanks alone trim to an
  // empty project.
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
    // Each case starts with no .project, so the "no .project" row and later rows see only their
    // own file.
    std::filesystem::remove(env_ + "/.project");
    if (c.project_file != "-") WriteProject(c.project_file);
    const auto a = Inspect(env_, "pipenv");
    EXPECT_EQ(a.id, "pipenv-env") << c.label;
    EXPECT_EQ(a.name, "Pipenv environment") << c.label;
    EXPECT_EQ(a.safety, c.safety) << c.label;
    // A source address accompanies only the redownloadable verdict.
    EXPECT_EQ(a.source, c.safety == "redownloadable" ? "https://docs.python.org/3/library/venv.html" : "") << c.label;
    EXPECT_EQ(a.if_deleted, c.sentence) << c.label;
    EXPECT_EQ(a.info.project, c.project) << c.label;
    EXPECT_EQ(a.info.orphaned, c.orphaned) << c.label;
    EXPECT_EQ(a.info.manager, "pipenv") << c.label;
  }
}

// A folder with only pyvenv.cfg has no site-packages, so every manager reports an empty package
// list.
TEST(InspectTest, EnvironmentWithoutSitePackagesHasNoPackages) {
  TempDir env;
  WriteFile(env / "pyvenv.cfg", "home = /usr/bin\n");
  for (const char* manager : {"venv", "poetry", "pipenv", "conda"})
    EXPECT_TRUE(Inspect(env.Path(), manager).info.packages.empty()) << manager;
}

}  // namespace
}  // namespace pel::envs
