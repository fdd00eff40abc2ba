#include "paths/paths.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testutil.h"

namespace pel::paths {
namespace {

constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;

TEST(CleanTest, BothStyles) {
  const struct {
    PathStyle style;
    const char* in;
    const char* out;
  } cases[] = {
      {W, "C:/Users/Ann/", "C:\\Users\\Ann"},
      {W, "C:\\", "C:\\"},
      {W, "C:\\a\\..\\..\\b", "C:\\b"},
      {W, "c:\\a\\.\\b\\\\c", "c:\\a\\b\\c"},
      {W, "\\\\server\\share\\x\\..", "\\\\server\\share\\"},
      {W, "a\\..\\..\\b", "..\\b"},
      {W, "", "."},
      {P, "/a/./b//c/", "/a/b/c"},
      {P, "/../x", "/x"},
      {P, "/", "/"},
      {P, "a/../../b", "../b"},
      {P, "a\\b", "a\\b"},
      {P, "", "."},
      // Paths that are clean already come back as they are; the ones next
      // to them differ in one place that still needs cleaning.
      {P, "/home/ann/.cache/..x", "/home/ann/.cache/..x"},
      {P, "/home/ann/.", "/home/ann"},
      {P, "/home/ann/..", "/home"},
      {P, "/home//ann", "/home/ann"},
      {P, "/home/ann/", "/home/ann"},
      {P, "a/b", "a/b"},
      {P, "..", ".."},
      {P, "//", "/"},
      {W, "C:\\Users\\Ann", "C:\\Users\\Ann"},
      {W, "C:\\Users/Ann", "C:\\Users\\Ann"},
      {W, "C:a\\b", "C:a\\b"},
      {W, "C:", "C:."},
      {W, "\\\\server\\share\\x", "\\\\server\\share\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in, c.style), c.out) << c.in;
}

TEST(PathKeyTest, WindowsFoldsCasePosixKeepsIt) {
  EXPECT_EQ(PathKey("C:/Users/Ann/", W), PathKey("c:\\users\\ann", W));
  EXPECT_EQ(PathKey("C:\\ÄRGER", W), "c:\\ärger");
  EXPECT_EQ(PathKey("/home/Ann/", P), "/home/Ann");
  EXPECT_NE(PathKey("/home/Ann", P), PathKey("/home/ann", P));
}

TEST(WithinTest, BothStyles) {
  const struct {
    PathStyle style;
    const char* path;
    const char* root;
    bool within;
  } cases[] = {
      {W, "C:\\Users\\Ann\\x", "c:\\users\\ann", true},
      {W, "C:\\Users\\Ann", "C:\\Users\\Ann", true},
      {W, "D:\\x", "C:\\", false},
      {W, "C:\\Users\\Annex", "C:\\Users\\Ann", false},
      {W, "C:\\a\\..x", "C:\\a", true},
      {W, "C:\\a", "C:\\a\\b", false},
      {W, "C:\\a", "a", false},
      {W, "\\\\srv\\share\\a", "\\\\SRV\\Share", true},
      {W, "C:\\anything", "C:\\", true},
      {P, "/home/ann/x", "/home/ann", true},
      {P, "/home/ann", "/home/ann/", true},
      {P, "/home/annex", "/home/ann", false},
      {P, "/home/Ann/x", "/home/ann", false},
      {P, "/x", "/", true},
      {P, "/a/b/../../c", "/a", false},
      {P, "rel/x", "/rel", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Within(c.path, c.root, c.style), c.within) << c.path << " in " << c.root;
}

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
  for (const auto& c : cases) EXPECT_EQ(Expand(c.tmpl, env, W), c.out) << c.tmpl;
  EXPECT_EQ(Expand("%USERPROFILE%\\.claude\\projects", pel::testing::EnvOf({}), W), "");
  EXPECT_EQ(Expand("~/x", pel::testing::EnvOf({}), W), "");
}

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
  for (const auto& c : cases) EXPECT_EQ(Expand(c.tmpl, env, P), c.out) << c.tmpl;
}

// The XDG base folders have their defaults when unset, empty or relative,
// and need the home folder only then; elsewhere they are plain variables.
TEST(ExpandTest, XdgBaseFolders) {
  const auto set = pel::testing::EnvOf(
      {{"HOME", "/home/ann"}, {"XDG_CACHE_HOME", "/fast/cache/"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}});
  const auto bare = pel::testing::EnvOf({{"HOME", "/home/ann"}});
  const auto homeless = pel::testing::EnvOf({{"XDG_CACHE_HOME", "/fast/cache"}});
  const struct {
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
  for (const auto& c : cases) EXPECT_EQ(Expand(c.tmpl, *c.env, P), c.out) << c.tmpl;
  EXPECT_EQ(Expand("%XDG_CACHE_HOME%\\x", pel::testing::EnvOf({{"USERPROFILE", "C:\\u"}}), W), "");
}

TEST(DataDirTest, BothStyles) {
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}}), W),
            "C:\\Users\\ann\\AppData\\Local\\pellarund");
  EXPECT_EQ(DataDir(pel::testing::EnvOf({}), W).error().message, "LOCALAPPDATA is not set");
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"XDG_DATA_HOME", "/x/data/"}, {"HOME", "/h"}}), P), "/x/data/pellarund");
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"HOME", "/h"}}), P), "/h/.local/share/pellarund");
  EXPECT_EQ(*DataDir(pel::testing::EnvOf({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}), P), "/h/.local/share/pellarund");
  EXPECT_EQ(DataDir(pel::testing::EnvOf({}), P).error().message, "HOME is not set");
}

TEST(HomeDirTest, BothStyles) {
  EXPECT_EQ(*HomeDir(pel::testing::EnvOf({{"HOME", "/home/ann/"}}), P), "/home/ann");
  EXPECT_EQ(HomeDir(pel::testing::EnvOf({}), P).error().message, "HOME is not set");
  EXPECT_EQ(HomeDir(pel::testing::EnvOf({}), W).error().message, "USERPROFILE is not set");
}

TEST(BaseParentTest, BothStyles) {
  EXPECT_EQ(BaseName("/a/b/", P), "b");
  EXPECT_EQ(ParentDir("/a/b/", P), "/a");
  EXPECT_EQ(ParentDir("/a", P), "/");
  EXPECT_EQ(ParentDir("/", P), "/");
  EXPECT_EQ(ParentDir("C:\\a", W), "C:\\");
  EXPECT_EQ(BaseName("C:\\a\\B", W), "B");
  EXPECT_EQ(JoinPath("/a/", "b/c", P), "/a/b/c");
}

}  // namespace
}  // namespace pel::paths
