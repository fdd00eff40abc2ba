#include "paths/glob.h"

#include <gtest/gtest.h>

namespace pel::paths {
namespace {

constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;

TEST(GlobTest, MatchesWholePaths) {
  const struct {
    PathStyle style;
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      // A bare name matches at any depth, and only the whole name.
      {P, "node_modules", "/home/ann/web/node_modules", true},
      {P, "node_modules", "/home/ann/web/node_modules_old", false},
      {P, "node_modules", "/node_modules", true},
      // `*` stays within one element.
      {P, "/home/ann/*/keep", "/home/ann/work/keep", true},
      {P, "/home/ann/*/keep", "/home/ann/work/deep/keep", false},
      {P, "/home/ann/*", "/home/ann", false},
      {P, "*.bak", "/data/site.bak", true},
      {P, "*.bak", "/data/site.bak/inner", false},
      {P, "a*b*c", "/x/aXXbYYc", true},
      {P, "a*b*c", "/x/aXXbYY", false},
      // `**` spans any number of elements, none included.
      {P, "/home/ann/**/keep", "/home/ann/keep", true},
      {P, "/home/ann/**/keep", "/home/ann/a/b/c/keep", true},
      {P, "/home/ann/**/keep", "/home/bob/a/keep", false},
      {P, "/srv/**/cache/**/tmp", "/srv/a/cache/b/c/tmp", true},
      {P, "/srv/**/cache/**/tmp", "/srv/a/cache", false},
      // A trailing `**` is the folder itself (nothing below it is entered).
      {P, "/home/ann/work/**", "/home/ann/work", true},
      // `?` is one character, also one that takes several bytes.
      {P, "v?", "/x/v1", true},
      {P, "v?", "/x/v12", false},
      {P, "caf?", "/x/caf\xC3\xA9", true},
      {P, "caf??", "/x/caf\xC3\xA9", false},
      // A relative pattern with separators matches its tail at any depth.
      {P, "work/keep", "/home/ann/work/keep", true},
      {P, "work/keep", "/home/ann/work/x/keep", false},
      // POSIX names are case-sensitive and a backslash is an ordinary byte.
      {P, "Node_Modules", "/x/node_modules", false},
      {P, "a\\b", "/x/a\\b", true},
      // Windows: either separator, any letter case, drive and UNC roots.
      {W, "C:\\Users\\*\\Keep", "c:\\users\\ann\\keep", true},
      {W, "c:/users/**/node_modules", "C:\\Users\\Ann\\web\\NODE_MODULES", true},
      {W, "node_modules", "D:\\code\\Node_Modules", true},
      {W, "C:\\Users\\*\\Keep", "D:\\Users\\ann\\keep", false},
      {W, "\\\\srv\\share\\*", "\\\\SRV\\share\\builds", true},
      {W, "\\\\srv\\share\\*", "\\\\srv\\other\\builds", false},
  };
  for (const auto& c : cases) {
    auto glob = Glob::Parse(c.pattern, "", c.style);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error().message;
    EXPECT_EQ(glob->Matches(c.path), c.match) << c.pattern << " against " << c.path;
  }
}

TEST(GlobTest, HomeFolderAndNameTest) {
  auto home = Glob::Parse("~/work/keep", "/home/ann", P);
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->Matches("/home/ann/work/keep"));
  EXPECT_FALSE(home->Matches("/root/work/keep"));
  auto win = Glob::Parse("~\\Work", "C:\\Users\\Ann", W);
  ASSERT_TRUE(win);
  EXPECT_TRUE(win->Matches("c:\\users\\ann\\work"));
  // "~x" names no home folder: it is a plain name.
  auto tilde_name = Glob::Parse("~x", "/home/ann", P);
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
      {P, "node_modules", "node_modules", true, true}, {P, "**/build*", "build-x", true, true},
      {P, "/home/ann/*/keep", "keep", true, false},    {P, "/home/ann/*/keep", "other", false, false},
      {P, "/home/ann/work/**", "work", true, false},   {W, "C:\\x\\Keep", "KEEP", true, false},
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
    auto glob = Glob::Parse(c.pattern, c.home, P);
    ASSERT_FALSE(glob) << c.pattern;
    EXPECT_EQ(glob.error().message, c.message) << c.pattern;
  }
}

}  // namespace
}  // namespace pel::paths
