#include "envs/envs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace pel::envs {
namespace {

using pel::testing::MakeDirs;
using pel::testing::TempDir;
using pel::testing::WriteFile;

constexpr const char* kDefaultSentence = "Its owner couldn't be determined, so it's left alone.";

std::vector<std::string> describe(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.Manager + " " + f.Path);
  return out;
}

// Runs check as an unprivileged user when root (root ignores permissions),
// else directly; true when check held.
bool holdsWithoutPrivileges(const std::function<bool()>& check) {
  if (!pel::testing::IsRoot()) return check();
  return pel::testing::RunUnprivileged([&] { return check() ? 0 : 1; }) == 0;
}

class EnvFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.path() + "/home";
    poetry_ = home_ + "/.cache/pypoetry/virtualenvs";
    pipenv_ = home_ + "/.local/share/virtualenvs";
    MakeDirs(poetry_ + "/b-AAAAAAAA-py3.11");
    MakeDirs(poetry_ + "/a-BBBBBBBB-py3.12");
    WriteFile(poetry_ + "/envs.toml", "");
    ASSERT_EQ(symlink((poetry_ + "/a-BBBBBBBB-py3.12").c_str(), (poetry_ + "/link").c_str()), 0);
    MakeDirs(pipenv_ + "/app-x1");
    MakeDirs(home_ + "/miniconda3/envs/ml");
    MakeDirs(home_ + "/.conda/envs/zeta");
    MakeDirs(home_ + "/.conda/envs/alpha");
    WriteFile(home_ + "/.conda/envs/notes.txt", "");
  }

  TempDir tmp_;
  std::string home_, poetry_, pipenv_;
};

TEST_F(EnvFindTest, ManagerRowsThenRootsThenNames) {
  const std::vector<std::string> want = {
      "poetry " + poetry_ + "/a-BBBBBBBB-py3.12",
      "poetry " + poetry_ + "/b-AAAAAAAA-py3.11",
      "pipenv " + pipenv_ + "/app-x1",
      "conda " + home_ + "/miniconda3/envs/ml",
      "conda " + home_ + "/.conda/envs/alpha",
      "conda " + home_ + "/.conda/envs/zeta",
  };
  EXPECT_EQ(describe(Find(pel::testing::EnvOf({{"HOME", home_}}))), want);
}

TEST_F(EnvFindTest, WorkonHomeReplacesPipenvRoot) {
  MakeDirs(tmp_ / "workon/proj-y2");
  const auto found = describe(Find(pel::testing::EnvOf({{"HOME", home_}, {"WORKON_HOME", tmp_ / "workon/"}})));
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + tmp_ / "workon/proj-y2"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + pipenv_ + "/app-x1"), 0);

  // A relative override is no root at all: no Pipenv environments.
  for (const auto& line : describe(Find(pel::testing::EnvOf({{"HOME", home_}, {"WORKON_HOME", "workon"}}))))
    EXPECT_NE(line.rfind("pipenv ", 0), 0u) << line;
}

TEST_F(EnvFindTest, XdgFoldersMoveThePoetryAndPipenvRoots) {
  MakeDirs(tmp_ / "cache/pypoetry/virtualenvs/c-CCCCCCCC-py3.11");
  MakeDirs(tmp_ / "data/virtualenvs/web-z9");
  const auto found = describe(Find(
      pel::testing::EnvOf({{"HOME", home_}, {"XDG_CACHE_HOME", tmp_ / "cache"}, {"XDG_DATA_HOME", tmp_ / "data"}})));
  const std::vector<std::string> want = {
      "poetry " + tmp_ / "cache/pypoetry/virtualenvs/c-CCCCCCCC-py3.11",
      "pipenv " + tmp_ / "data/virtualenvs/web-z9",
      "conda " + home_ + "/miniconda3/envs/ml",
      "conda " + home_ + "/.conda/envs/alpha",
      "conda " + home_ + "/.conda/envs/zeta",
  };
  EXPECT_EQ(found, want);
  // WORKON_HOME still wins over XDG_DATA_HOME.
  MakeDirs(tmp_ / "workon/w");
  const auto workon = describe(
      Find(pel::testing::EnvOf({{"HOME", home_}, {"XDG_DATA_HOME", tmp_ / "data"}, {"WORKON_HOME", tmp_ / "workon"}})));
  EXPECT_EQ(std::count(workon.begin(), workon.end(), "pipenv " + tmp_ / "workon/w"), 1);
  EXPECT_EQ(std::count(workon.begin(), workon.end(), "pipenv " + tmp_ / "data/virtualenvs/web-z9"), 0);
}

TEST_F(EnvFindTest, NoHomeNoRoots) {
  EXPECT_TRUE(Find(pel::testing::EnvOf({})).empty());
  // The override does not need the home folder.
  MakeDirs(tmp_ / "workon/proj");
  EXPECT_EQ(describe(Find(pel::testing::EnvOf({{"WORKON_HOME", tmp_ / "workon"}}))),
            std::vector<std::string>{"pipenv " + tmp_ / "workon/proj"});
}

TEST_F(EnvFindTest, MountPointsAreNotEntries) {
  MakeDirs(pipenv_ + "/mounted");
  pel::testing::TmpfsMount mount(pipenv_ + "/mounted");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const auto found = describe(Find(pel::testing::EnvOf({{"HOME", home_}})));
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + pipenv_ + "/mounted"), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + pipenv_ + "/app-x1"), 1);
}

TEST_F(EnvFindTest, UnreadableRootContributesNothing) {
  ASSERT_EQ(chmod(poetry_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(home_.c_str(), 0755), 0);
  const auto env = pel::testing::EnvOf({{"HOME", home_}});
  EXPECT_TRUE(holdsWithoutPrivileges([&] {
    const auto found = describe(Find(env));
    for (const auto& line : found)
      if (line.rfind("poetry ", 0) == 0) return false;
    return found.size() == 4;
  }));
}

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

// One Pipenv environment beside a "work" folder that may hold the project.
class PipenvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = tmp_ / "virtualenvs/app-AbCd1234";
    MakeDirs(env_);
    MakeDirs(tmp_ / "work");
  }
  void writeProject(const std::string& text) { WriteFile(env_ + "/.project", text); }

  TempDir tmp_;
  std::string env_;
};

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
    unlink((env_ + "/.project").c_str());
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

TEST_F(PipenvTest, ProjectFileThatIsNoFile) {
  MakeDirs(env_ + "/.project");
  EXPECT_EQ(Inspect(env_, "pipenv").Safety, "unknown");
  rmdir((env_ + "/.project").c_str());
  // A fifo would block a reader forever.
  ASSERT_EQ(mkfifo((env_ + "/.project").c_str(), 0644), 0);
  const auto a = Inspect(env_, "pipenv");
  EXPECT_EQ(a.Safety, "unknown");
  EXPECT_EQ(a.Info.Project, "");
}

TEST_F(PipenvTest, RefusedAccessIsNotAbsence) {
  // The project's parent cannot be searched: its state is unknown, so the
  // environment is neither orphaned nor movable.
  MakeDirs(tmp_ / "private/app");
  ASSERT_EQ(chmod((tmp_ / "private").c_str(), 0700), 0);
  writeProject(tmp_ / "private/gone");
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  EXPECT_TRUE(holdsWithoutPrivileges([&] {
    const auto a = Inspect(env_, "pipenv");
    return a.Safety == "unknown" && !a.Info.Orphaned && a.Info.Project == tmp_ / "private/gone" &&
           a.IfDeleted == kDefaultSentence;
  }));
  // An unreadable .project: nothing is known.
  writeProject(tmp_ / "work");
  ASSERT_EQ(chmod((env_ + "/.project").c_str(), 0600), 0);
  EXPECT_TRUE(holdsWithoutPrivileges([&] {
    const auto a = Inspect(env_, "pipenv");
    return a.Safety == "unknown" && a.Info.Project.empty();
  }));
}

TEST(InspectTest, EnvironmentWithoutSitePackagesHasNoPackages) {
  TempDir env;
  WriteFile(env / "pyvenv.cfg", "home = /usr/bin\n");
  for (const char* manager : {"venv", "poetry", "pipenv", "conda"})
    EXPECT_TRUE(Inspect(env.path(), manager).Info.Packages.empty()) << manager;
}

}  // namespace
}  // namespace pel::envs
