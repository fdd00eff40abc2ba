/*
 * Tests the path helpers in both Windows and POSIX styles, mostly as tables of inputs and expected
 * results checked in a loop that adds the input to any failure message. Clean rewrites separators,
 * dot steps and trailing separators. PathKey adds case folding for Windows, and Within compares
 * paths component by component. Expand fills templates from an environment built by EnvOf and
 * gives "" whenever a variable is missing or the result is not absolute. DataDir and HomeDir
 * report the missing variable by name.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testutil.h"

namespace pel::paths {
namespace {

// Short names for the two styles keep each table row on one line.
constexpr auto kW = PathStyle::Windows;
constexpr auto kP = PathStyle::Posix;

// For absolute paths, ".." steps above the root are dropped ("/../x" gives "/x", "C:\a\..\..\b"
// gives "C:\b"). For relative paths they are kept ("a/../../b" gives "../b"). An empty path
// becomes ".", a bare drive "C:" becomes "C:.", and in POSIX style a backslash is an ordinary
// character.
TEST(CleanTest, BothStyles) {
  const struct {
    PathStyle style;
    const char* in;
    const char* out;
  } cases[] = {
      {kW, "C:/Users/Ann/", "C:\\Users\\Ann"},
      {kW, "C:\\", "C:\\"},
      {kW, "C:\\a\\..\\..\\b", "C:\\b"},
      {kW, "c:\\a\\.\\b\\\\c", "c:\\a\\b\\c"},
      {kW, "\\\\server\\share\\x\\..", "\\\\server\\share\\"},
      {kW, "a\\..\\..\\b", "..\\b"},
      {kW, "", "."},
      {kP, "/a/./b//c/", "/a/b/c"},
      {kP, "/../x", "/x"},
      {kP, "/", "/"},
      {kP, "a/../../b", "../b"},
      {kP, "a\\b", "a\\b"},
      {kP, "", "."},
      // Paths that are clean already come back as they are; the ones next
      // to them differ in one place that still needs cleaning.
      {kP, "/home/ann/.cache/..x", "/home/ann/.cache/..x"},
      {kP, "/home/ann/.", "/home/ann"},
      {kP, "/home/ann/..", "/home"},
      {kP, "/home//ann", "/home/ann"},
      {kP, "/home/ann/", "/home/ann"},
      {kP, "a/b", "a/b"},
      {kP, "..", ".."},
      {kP, "//", "/"},
      {kW, "C:\\Users\\Ann", "C:\\Users\\Ann"},
      {kW, "C:\\Users/Ann", "C:\\Users\\Ann"},
      {kW, "C:a\\b", "C:a\\b"},
      {kW, "C:", "C:."},
      {kW, "\\\\server\\share\\x", "\\\\server\\share\\x"},
  };
  // Streaming the input names the failing row, since every row shares this one assertion.
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in, c.style), c.out) << c.in;
}

// Windows keys fold case, including non-ASCII letters such as "Ä" to "ä", and use backslashes.
// POSIX keys keep case, so paths that differ only in case get different keys.
TEST(PathKeyTest, WindowsFoldsCasePosixKeepsIt) {
  EXPECT_EQ(PathKey("C:/Users/Ann/", kW), PathKey("c:\\users\\ann", kW));
  EXPECT_EQ(PathKey("C:\\ÄRGER", kW), "c:\\ärger");
  EXPECT_EQ(PathKey("/home/Ann/", kP), "/home/Ann");
  EXPECT_NE(PathKey("/home/Ann", kP), PathKey("/home/ann", kP));
  // Whatever IsPathKey accepts must come back unchanged from PathKey, so a key is a fixed point.
  // The loop checks only the accepted entries of this list.
  for (const char* path : {"/home/Ann", "/", "/a/b/", "/a//b", "/a/./b", "a/../b", ""})
    if (IsPathKey(path, kP)) EXPECT_EQ(PathKey(path, kP), path) << path;
  EXPECT_TRUE(IsPathKey("/home/Ann", kP));
  EXPECT_FALSE(IsPathKey("/a/b/", kP));
  // An uppercase drive letter is not a key, since PathKey folds it to "c:".
  EXPECT_FALSE(IsPathKey("C:\\users", kW));
}

// A path counts as within its root when it equals the root or lies below it, matched on whole
// components. So "Annex" is not inside "Ann", while "..x" is a name, not a parent step.
// "/a/b/../../c" cleans to "/c", outside "/a". A relative path is never within an absolute root,
// and Windows compares case-insensitively.
TEST(WithinTest, BothStyles) {
  const struct {
    PathStyle style;
    const char* path;
    const char* root;
    bool within;
  } cases[] = {
      {kW, "C:\\Users\\Ann\\x", "c:\\users\\ann", true},
      {kW, "C:\\Users\\Ann", "C:\\Users\\Ann", true},
      {kW, "D:\\x", "C:\\", false},
      {kW, "C:\\Users\\Annex", "C:\\Users\\Ann", false},
      {kW, "C:\\a\\..x", "C:\\a", true},
      {kW, "C:\\a", "C:\\a\\b", false},
      {kW, "C:\\a", "a", false},
      {kW, "\\\\srv\\share\\a", "\\\\SRV\\Share", true},
      {kW, "C:\\anything", "C:\\", true},
      {kP, "/home/ann/x", "/home/ann", true},
      {kP, "/home/ann", "/home/ann/", true},
      {kP, "/home/annex", "/home/ann", false},
      {kP, "/home/Ann/x", "/home/ann", false},
      {kP, "/x", "/", true},
      {kP, "/a/b/../../c", "/a", false},
      {kP, "rel/x", "/rel", false},
  };
  // Streaming both path and root names the failing row.
  for (const auto& c : cases) EXPECT_EQ(Within(c.path, c.root, c.style), c.within) << c.path << " in " << c.root;
}

// "%NAME%" takes the variable's value, and "~" or a leading "~/" takes USERPROFILE, with "/"
// turned into "\". The result is "" when a variable is unset, its value is relative (TEMP), the
// "~user" form is used, or the whole result is not absolute. A "%" that does not enclose a name
// stays literal, as in "100%" or "a%%b".
TEST(ExpandTest, WindowsExamples) {
  const auto env = pel::testing::EnvOf({{"USERPROFILE", "C:\\Users\\ann"},
                                        {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"},
                                        {"TEMP", "relative\\tmp"}});
  const struct {
    const char* tmpl;
    const char* out;
  } cases[] = {
      {"%USERPROFILE%\\.claude\\projects", "C:\\Users\\ann\\.claude\\projects"},
      {"%TEMP%", ""},
      {"~/.cache/uv", "C:\\Users\\ann\\.cache\\uv"},
      {"~", "C:\\Users\\ann"},
      {"~user\\x", ""},
      {"%LOCALAPPDATA%\\pip\\%NOPE%", ""},
      {"C:\\100%\\x", "C:\\100%\\x"},
      {"C:\\a%%b\\x", "C:\\a%%b\\x"},
      {"%EMPTY%C:\\x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.tmpl, env, kW), c.out) << c.tmpl;
  // With no variables set, both the "%USERPROFILE%" form and the "~" form give "".
  EXPECT_EQ(Expand("%USERPROFILE%\\.claude\\projects", pel::testing::EnvOf({}), kW), "");
  EXPECT_EQ(Expand("~/x", pel::testing::EnvOf({}), kW), "");
}

// In POSIX style, "~" comes from HOME and must stand alone or be followed by "/". The expansion is
// cleaned, so "/data/" + "/a/../b" gives "/data/b". A relative value (REL) gives "", and two
// adjacent variables are simply concatenated.
TEST(ExpandTest, Posix) {
  const auto env = pel::testing::EnvOf({{"HOME", "/home/ann"}, {"XDG", "/data/"}, {"REL", "tmp"}});
  const struct {
    const char* tmpl;
    const char* out;
  } cases[] = {
      {"~/.cache/pip", "/home/ann/.cache/pip"},
      {"~", "/home/ann"},
      {"~\\x", ""},
      {"%XDG%/a/../b", "/data/b"},
      {"%REL%/x", ""},
      {"/usr/share/ollama/.ollama/models", "/usr/share/ollama/.ollama/models"},
      {"%HOME%%HOME%", "/home/ann/home/ann"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.tmpl, env, kP), c.out) << c.tmpl;
}

// The XDG base folders have their defaults when unset, empty or relative,
// and need the home folder only then; elsewhere they are plain variables.
TEST(ExpandTest, XdgBaseFolders) {
  // XDG_CACHE_HOME is absolute and used as is. XDG_DATA_HOME is relative and XDG_CONFIG_HOME is
  // empty, so both fall back to their defaults under HOME.
  const auto set = pel::testing::EnvOf(
      {{"HOME", "/home/ann"}, {"XDG_CACHE_HOME", "/fast/cache/"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}});
  const auto bare = pel::testing::EnvOf({{"HOME", "/home/ann"}});
  // Without HOME an absolute XDG_CACHE_HOME still works, but the unset XDG_DATA_HOME has no
  // default to fall back to and gives "".
  const auto homeless = pel::testing::EnvOf({{"XDG_CACHE_HOME", "/fast/cache"}});
  const struct {
    // A pointer to the environment lets one table mix the three environments above.
    const std::function<std::string(const std::string&)>* env;
    const char* tmpl;
    const char* out;
  } cases[] = {
      {&set, "%XDG_CACHE_HOME%/pip", "/fast/cache/pip"},
      {&set, "%XDG_DATA_HOME%/pnpm/store", "/home/ann/.local/share/pnpm/store"},
      {&set, "%XDG_CONFIG_HOME%/Code/Cache", "/home/ann/.config/Code/Cache"},
      {&bare, "%XDG_CACHE_HOME%/uv", "/home/ann/.cache/uv"},
      {&bare, "%XDG_DATA_HOME%/virtualenvs", "/home/ann/.local/share/virtualenvs"},
      {&homeless, "%XDG_CACHE_HOME%/uv", "/fast/cache/uv"},
      {&homeless, "%XDG_DATA_HOME%/x", ""},
      {&bare, "%XDG_RUNTIME_DIR%/x", ""},  // not a base folder with a default
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.tmpl, *c.env, kP), c.out) << c.tmpl;
  // Windows style has no XDG defaults, so the unset variable gives "" even with USERPROFILE set.
  EXPECT_EQ(Expand("%XDG_CACHE_HOME%\\x", pel::testing::EnvOf({{"USERPROFILE", "C:\\u"}}), kW), "");
}

// "pellarund" is joined to LOCALAPPDATA on Windows. On POSIX it is joined to XDG_DATA_HOME with
// its trailing slash dropped, or to HOME/.local/share when XDG_DATA_HOME is unset or relative. The
// error message names the variable that was needed.
TEST(DataDirTest, BothStyles) {
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}}), kW),
            "C:\\Users\\ann\\AppData\\Local\\pellarund");
  EXPECT_EQ(DataDir(pel::testing::EnvOf({}), kW).error().message, "LOCALAPPDATA is not set");
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"XDG_DATA_HOME", "/x/data/"}, {"HOME", "/h"}}), kP), "/x/data/pellarund");
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"HOME", "/h"}}), kP), "/h/.local/share/pellarund");
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}), kP), "/h/.local/share/pellarund");
  EXPECT_EQ(DataDir(pel::testing::EnvOf({}), kP).error().message, "HOME is not set");
}

// The home folder comes back cleaned, with its trailing slash dropped.
TEST(HomeDirTest, BothStyles) {
  EXPECT_EQ(*HomeDir(pel::testing::EnvOf({{"HOME", "/home/ann/"}}), kP), "/home/ann");
  EXPECT_EQ(HomeDir(pel::testing::EnvOf({}), kP).error().message, "HOME is not set");
  EXPECT_EQ(HomeDir(pel::testing::EnvOf({}), kW).error().message, "USERPROFILE is not set");
}

// ParentDir of a root stays the root, and a top-level item's parent keeps the root's separator
// ("C:\").
TEST(BaseParentTest, BothStyles) {
  EXPECT_EQ(BaseName("/a/b/", kP), "b");
  EXPECT_EQ(ParentDir("/a/b/", kP), "/a");
  EXPECT_EQ(ParentDir("/a", kP), "/");
  EXPECT_EQ(ParentDir("/", kP), "/");
  EXPECT_EQ(ParentDir("C:\\a", kW), "C:\\");
  EXPECT_EQ(BaseName("C:\\a\\B", kW), "B");
  EXPECT_EQ(JoinPath("/a/", "b/c", kP), "/a/b/c");
}

}  // namespace
}  // namespace pel::paths
