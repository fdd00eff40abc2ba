#include "paths/glob.h"

#include <gtest/gtest.h>

namespace pel::paths {
namespace {

constexpr auto kW = PathStyle::Windows;
constexpr auto kP = PathStyle::Posix;

TEST(GlobTest, MatchesWholePaths) {
  const struct {
    PathStyle style;
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      // A bare name matches at any depth, and only the whole name.
      {kP, "node_modules", "/home/ann/web/node_modules", true},
      {kP, "node_modules", "/home/ann/web/node_modules_old", false},
      {kP, "node_modules", "/node_modules", true},
      // `*` stays within one element.
      {kP, "/home/ann/*/keep", "/home/ann/work/keep", true},
      {kP, "/home/ann/*/keep", "/home/ann/work/deep/keep", false},
      {kP, "/home/ann/*", "/home/ann", false},
      {kP, "*.bak", "/data/site.bak", true},
      {kP, "*.bak", "/data/site.bak/inner", false},
      {kP, "a*b*c", "/x/aXXbYYc", true},
      {kP, "a*b*c", "/x/aXXbYY", false},
      // `**` spans any number of elements, none included.
      {kP, "/home/ann/**/keep", "/home/ann/keep", true},
      {kP, "/home/ann/**/keep", "/home/ann/a/b/c/keep", true},
      {kP, "/home/ann/**/keep", "/home/bob/a/keep", false},
      {kP, "/srv/**/cache/**/tmp", "/srv/a/cache/b/c/tmp", true},
      {kP, "/srv/**/cache/**/tmp", "/srv/a/cache", false},
      // A trailing `**` is the folder itself (nothing below it is entered).
      {kP, "/home/ann/work/**", "/home/ann/work", true},
      // `?` is one character, also one that takes several bytes.
      {kP, "v?", "/x/v1", true},
      {kP, "v?", "/x/v12", false},
      {kP, "caf?", "/x/caf\xC3\xA9", true},
      {kP, "caf??", "/x/caf\xC3\xA9", false},
      // A relative pattern with separators matches its tail at any depth.
      {kP, "work/keep", "/home/ann/work/keep", true},
      {kP, "work/keep", "/home/ann/work/x/keep", false},
      // POSIX names are case-sensitive and a backslash is an ordinary byte.
      {kP, "Node_Modules", "/x/node_modules", false},
      {kP, "a\\b", "/x/a\\b", true},
      // Windows: either separator, any letter case, drive and UNC roots.
      {kW, "C:\\Users\\*\\Keep", "c:\\users\\ann\\keep", true},
      {kW, "c:/users/**/node_modules", "C:\\Users\\Ann\\web\\NODE_MODULES", true},
      {kW, "node_modules", "D:\\code\\Node_Modules", true},
      {kW, "C:\\Users\\*\\Keep", "D:\\Users\\ann\\keep", false},
      {kW, "\\\\srv\\share\\*", "\\\\SRV\\share\\builds", true},
      {kW, "\\\\srv\\share\\*", "\\\\srv\\other\\builds", false},
  };
  for (const auto& c : cases) {
    auto glob = Glob::Parse(c.pattern, "", c.style);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error().message;
    EXPECT_EQ(glob->Matches(c.path), c.match) << c.pattern << " against " << c.path;
  }
}

TEST(GlobTest, HomeFolderAndNameTest) {
  auto home = Glob::Parse("~/work/keep", "/home/ann", kP);
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->Matches("/home/ann/work/keep"));
  EXPECT_FALSE(home->Matches("/root/work/keep"));
  auto win = Glob::Parse("~\\Work", "C:\\Users\\Ann", kW);
  ASSERT_TRUE(win);
  EXPECT_TRUE(win->Matches("c:\\users\\ann\\work"));
  // "~x" names no home folder: it is a plain name.
  auto tilde_name = Glob::Parse("~x", "/home/ann", kP);
  ASSERT_TRUE(tilde_name);
  EXPECT_TRUE(tilde_name->Matches("/a/~x"));

  // The name test is what a walk asks first; it must never say no where the
  // whole path would say yes.
  const struct {
    PathStyle style;
    const char* pattern;
    const char* name;
    bool name_match;
    bool name_only;
  } cases[] = {
      {kP, "node_modules", "node_modules", true, true}, {kP, "**/build*", "build-x", true, true},
      {kP, "/home/ann/*/keep", "keep", true, false},    {kP, "/home/ann/*/keep", "other", false, false},
      {kP, "/home/ann/work/**", "work", true, false},   {kW, "C:\\x\\Keep", "KEEP", true, false},
  };
  for (const auto& c : cases) {
    auto glob = Glob::Parse(c.pattern, "", c.style);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->MatchesName(c.name), c.name_match) << c.pattern << " / " << c.name;
    EXPECT_EQ(glob->NameOnly(), c.name_only) << c.pattern;
  }
}

TEST(GlobTest, BadPatterns) {
  const struct {
    const char* pattern;
    const char* home;
    const char* message;
  } cases[] = {
      {"", "/h", "empty pattern"},
      {"**", "/h", "pattern matches every folder"},
      {"**/**", "/h", "pattern matches every folder"},
      {"/a/b**", "/h", "\"**\" must stand alone between separators"},
      {"/a/../b", "/h", "\".\" and \"..\" are not allowed in a pattern"},
      {"~/x", "", "~ needs the home folder, which is not known"},
  };
  for (const auto& c : cases) {
    auto glob = Glob::Parse(c.pattern, c.home, kP);
    ASSERT_FALSE(glob) << c.pattern;
    EXPECT_EQ(glob.error().message, c.message) << c.pattern;
  }
}

}  // namespace
}  // namespace pel::paths
