// The environments' cases whose fixtures only POSIX can build: the managers'
// folders under HOME and the XDG folders (the Windows rows live under
// USERPROFILE and LOCALAPPDATA), symbolic links and mount points among the
// environments, a pipe in place of a project file, and folders without
// permissions read by another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "envs/envs.h"
#include "envs/envs_fixture_test.h"
#include "tests/testutil.h"

namespace pel::envs {
namespace {

using pel::testing::MakeDirs;
using pel::testing::TempDir;
using pel::testing::WriteFile;

std::vector<std::string> Describe(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.manager + " " + f.path);
  return out;
}

// Runs check as an unprivileged user when root (root ignores permissions),
// else directly; true when check held.
bool HoldsWithoutPrivileges(const std::function<bool()>& check) {
  if (!pel::testing::IsRoot()) return check();
  return pel::testing::RunUnprivileged([&] { return check() ? 0 : 1; }) == 0;
}

class EnvFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.Path() + "/home";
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
  EXPECT_EQ(Describe(Find(pel::testing::EnvOf({{"HOME", home_}}))), want);
}

TEST_F(EnvFindTest, WorkonHomeReplacesPipenvRoot) {
  MakeDirs(tmp_ / "workon/proj-y2");
  const auto found = Describe(Find(pel::testing::EnvOf({{"HOME", home_}, {"WORKON_HOME", tmp_ / "workon/"}})));
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + tmp_ / "workon/proj-y2"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + pipenv_ + "/app-x1"), 0);

  // A relative override is no root at all: no Pipenv environments.
  for (const auto& line : Describe(Find(pel::testing::EnvOf({{"HOME", home_}, {"WORKON_HOME", "workon"}}))))
    EXPECT_NE(line.rfind("pipenv ", 0), 0u) << line;
}

TEST_F(EnvFindTest, XdgFoldersMoveThePoetryAndPipenvRoots) {
  MakeDirs(tmp_ / "cache/pypoetry/virtualenvs/c-CCCCCCCC-py3.11");
  MakeDirs(tmp_ / "data/virtualenvs/web-z9");
  const auto found = Describe(Find(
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
  const auto workon = Describe(
      Find(pel::testing::EnvOf({{"HOME", home_}, {"XDG_DATA_HOME", tmp_ / "data"}, {"WORKON_HOME", tmp_ / "workon"}})));
  EXPECT_EQ(std::count(workon.begin(), workon.end(), "pipenv " + tmp_ / "workon/w"), 1);
  EXPECT_EQ(std::count(workon.begin(), workon.end(), "pipenv " + tmp_ / "data/virtualenvs/web-z9"), 0);
}

TEST_F(EnvFindTest, NoHomeNoRoots) {
  EXPECT_TRUE(Find(pel::testing::EnvOf({})).empty());
  // The override does not need the home folder.
  MakeDirs(tmp_ / "workon/proj");
  EXPECT_EQ(Describe(Find(pel::testing::EnvOf({{"WORKON_HOME", tmp_ / "workon"}}))),
            std::vector<std::string>{"pipenv " + tmp_ / "workon/proj"});
}

TEST_F(EnvFindTest, MountPointsAreNotEntries) {
  MakeDirs(pipenv_ + "/mounted");
  pel::testing::TmpfsMount mount(pipenv_ + "/mounted");
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const auto found = Describe(Find(pel::testing::EnvOf({{"HOME", home_}})));
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + pipenv_ + "/mounted"), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), "pipenv " + pipenv_ + "/app-x1"), 1);
}

TEST_F(EnvFindTest, UnreadableRootContributesNothing) {
  ASSERT_EQ(chmod(poetry_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(home_.c_str(), 0755), 0);
  const auto env = pel::testing::EnvOf({{"HOME", home_}});
  EXPECT_TRUE(HoldsWithoutPrivileges([&] {
    const auto found = Describe(Find(env));
    for (const auto& line : found)
      if (line.rfind("poetry ", 0) == 0) return false;
    return found.size() == 4;
  }));
}

TEST_F(PipenvTest, ProjectFileThatIsNoFile) {
  MakeDirs(env_ + "/.project");
  EXPECT_EQ(Inspect(env_, "pipenv").safety, "unknown");
  rmdir((env_ + "/.project").c_str());
  // A fifo would block a reader forever.
  ASSERT_EQ(mkfifo((env_ + "/.project").c_str(), 0644), 0);
  const auto a = Inspect(env_, "pipenv");
  EXPECT_EQ(a.safety, "unknown");
  EXPECT_EQ(a.info.project, "");
}

TEST_F(PipenvTest, RefusedAccessIsNotAbsence) {
  // The project's parent cannot be searched: its state is unknown, so the
  // environment is neither orphaned nor movable.
  MakeDirs(tmp_ / "private/app");
  ASSERT_EQ(chmod((tmp_ / "private").c_str(), 0700), 0);
  WriteProject(tmp_ / "private/gone");
  ASSERT_EQ(chmod(tmp_.Path().c_str(), 0755), 0);
  EXPECT_TRUE(HoldsWithoutPrivileges([&] {
    const auto a = Inspect(env_, "pipenv");
    return a.safety == "unknown" && !a.info.orphaned && a.info.project == tmp_ / "private/gone" &&
           a.if_deleted == kDefaultSentence;
  }));
  // An unreadable .project: nothing is known.
  WriteProject(tmp_ / "work");
  ASSERT_EQ(chmod((env_ + "/.project").c_str(), 0600), 0);
  EXPECT_TRUE(HoldsWithoutPrivileges([&] {
    const auto a = Inspect(env_, "pipenv");
    return a.safety == "unknown" && a.info.project.empty();
  }));
}

}  // namespace
}  // namespace pel::envs
