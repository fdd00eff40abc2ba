/*
 * Tests for the ignore file. They cover where IgnoreFilePath puts the file for each path style and
 * environment. They check that ParseIgnoreText keeps good lines and reports bad ones with their
 * line numbers. They also check that folders written by AppendIgnore read back through
 * ReadIgnoreFile as patterns matching just those folders.
 */
#include "app/ignore.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/fs.h"
#include "tests/testutil.h"

namespace pel::app {
namespace {

using pel::testing::TempDir;

// Builds an environment from a fixed map. A name not in the map reads as empty, the same as an
// unset variable.
paths::EnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(IgnoreFileTest, WhereTheFileLies) {
  const struct {
    paths::PathStyle style;
    std::map<std::string, std::string> env;
    const char* file;  // "" when there is none
  } cases[] = {
      {paths::PathStyle::Posix, {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/pellarund/ignore"},
      {paths::PathStyle::Posix, {{"HOME", "/home/ann"}}, "/home/ann/.config/pellarund/ignore"},
      {paths::PathStyle::Posix,
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "rel"}},
       "/home/ann/.config/pellarund/ignore"},
      {paths::PathStyle::Posix, {}, ""},
      {paths::PathStyle::Windows,
       {{"APPDATA", "C:\\Users\\Ann\\AppData\\Roaming"}},
       "C:\\Users\\Ann\\AppData\\Roaming\\pellarund\\ignore"},
      {paths::PathStyle::Windows, {{"USERPROFILE", "C:\\Users\\Ann"}}, ""},
  };
  // A failed lookup compares as "", so the failing cases are the ones whose file is "": no HOME on
  // Posix, and USERPROFILE alone on Windows.
  for (const auto& c : cases) {
    auto file = IgnoreFilePath(EnvOf(c.env), c.style);
    EXPECT_EQ(file ? *file : std::string(), c.file);
  }
}

TEST(IgnoreFileTest, BadLinesAreReportedAndTheRestApply) {
  const IgnoreList list = ParseIgnoreText(
      "# folders I keep\n"
      "\n"
      "  ~/work/keep  \n"
      "/srv/b**\n"
      "node_modules # not a comment: the whole line is the pattern\n"
      "*.bak\r\n"
      "..\n",
      "/cfg/ignore", "/home/ann", paths::PathStyle::Posix);
  // Of the seven lines, two are skipped (the comment and the blank) and two fail. That leaves
  // three patterns: the home pattern, node_modules with its trailing text, and *.bak.
  ASSERT_EQ(list.patterns.size(), 3u);
  EXPECT_TRUE(list.patterns[0].Matches("/home/ann/work/keep"));
  EXPECT_TRUE(list.patterns[2].Matches("/x/old.bak"));
  EXPECT_EQ(list.problems, (std::vector<std::string>{
                               "/cfg/ignore:4: bad pattern \"/srv/b**\": \"**\" must stand alone between separators",
                               "/cfg/ignore:7: bad pattern \"..\": \".\" and \"..\" are not allowed in a pattern",
                           }));
}

TEST(IgnoreFileTest, AppendedFoldersReadBackAsThemselves) {
  TempDir tmp;
  const std::string file = tmp / "cfg/pellarund/ignore";
  ASSERT_TRUE(AppendIgnore(file, tmp / "work/keep"));
  // A space and a # in the folder's name must survive the round trip, and the trailing slash must
  // not stop it matching the folder.
  ASSERT_TRUE(AppendIgnore(file, tmp / "a b/c#d/"));
  const IgnoreList list = ReadIgnoreFile(file, "/home/ann");
  EXPECT_TRUE(list.problems.empty());
  ASSERT_EQ(list.patterns.size(), 2u);
  EXPECT_TRUE(list.patterns[0].Matches(tmp / "work/keep"));
  // The pattern matches the folder itself, not a sibling that merely shares its prefix.
  EXPECT_FALSE(list.patterns[0].Matches(tmp / "work/keeps"));
  EXPECT_TRUE(list.patterns[1].Matches(tmp / "a b/c#d"));
  // Lines that would read back as other folders, or as nothing exact.
  for (const std::string& folder : {tmp / "x*", tmp / "x?", std::string("relative/dir"), tmp / "line\nbreak"})
    EXPECT_FALSE(AppendIgnore(file, folder)) << folder;
  // A missing file gives no patterns.
  EXPECT_EQ(ReadIgnoreFile(tmp / "missing", "").patterns.size(), 0u);
}

}  // namespace
}  // namespace pel::app
