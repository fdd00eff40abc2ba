#include "base/flags.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/testutil.h"

namespace pel {
namespace {

struct ScanFlags {
  bool json = false, all = false, all_drives = false;
  StringListValue roots;
  FlagSet set{"scan"};
  ScanFlags() {
    set.Bool("json", "print JSON (stable format)", &json);
    set.Bool("all", "also list items under 10 MB", &all);
    set.Bool("all-drives", "search every fixed drive", &all_drives);
    set.StringList("root", "folder to search for projects and environments (repeatable; default: home)", &roots);
  }
};

const char kScanListing[] =
    "Usage of scan:\n"
    "  -all\n    \talso list items under 10 MB\n"
    "  -all-drives\n    \tsearch every fixed drive\n"
    "  -json\n    \tprint JSON (stable format)\n"
    "  -root value\n    \tfolder to search for projects and environments (repeatable; default: home)\n";

TEST(FlagsTest, Listing) { EXPECT_EQ(ScanFlags().set.Listing(), kScanListing); }

TEST(FlagsTest, ParsesAndStops) {
  const struct {
    std::vector<std::string> args;
    bool json, all;
    std::vector<std::string> roots, positional;
  } cases[] = {
      {{}, false, false, {}, {}},
      {{"-json", "--all"}, true, true, {}, {}},
      {{"--json=false", "-all=1"}, false, true, {}, {}},
      {{"-json=T", "x", "--all"}, true, false, {}, {"x", "--all"}},
      {{"--root", "a", "-root=b", "--root", "a"}, false, false, {"a", "b", "a"}, {}},
      {{"--", "-json"}, false, false, {}, {"-json"}},
      {{"-", "-json"}, false, false, {}, {"-", "-json"}},
      {{"", "-json"}, false, false, {}, {"", "-json"}},
      {{"--root=", "p"}, false, false, {""}, {"p"}},
      {{"--root", "--json"}, false, false, {"--json"}, {}},
  };
  for (const auto& c : cases) {
    ScanFlags f;
    std::FILE* err = std::tmpfile();
    const auto outcome = f.set.Parse(c.args, err);
    EXPECT_FALSE(outcome.exit_status);
    EXPECT_EQ(pel::testing::ReadStream(err), "");
    std::fclose(err);
    EXPECT_EQ(f.json, c.json);
    EXPECT_EQ(f.all, c.all);
    EXPECT_EQ(f.roots.values, c.roots);
    EXPECT_EQ(outcome.positional, c.positional);
  }
}

TEST(FlagsTest, ErrorsAndHelp) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first_line;  // empty: the listing alone
  } cases[] = {
      {{"--nope"}, 2, "flag provided but not defined: -nope"},
      {{"-nope=1"}, 2, "flag provided but not defined: -nope"},
      {{"--root"}, 2, "flag needs an argument: -root"},
      {{"--json=yes"}, 2, "invalid boolean value \"yes\" for -json: parse error"},
      {{"--json=\"q\""}, 2, "invalid boolean value \"\\\"q\\\"\" for -json: parse error"},
      {{"---x"}, 2, "bad flag syntax: ---x"},
      {{"-=x"}, 2, "bad flag syntax: -=x"},
      {{"--=x"}, 2, "bad flag syntax: --=x"},
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-json", "-help", "--nope"}, 0, ""},
  };
  for (const auto& c : cases) {
    ScanFlags f;
    std::FILE* err = std::tmpfile();
    const auto outcome = f.set.Parse(c.args, err);
    ASSERT_TRUE(outcome.exit_status) << c.args[0];
    EXPECT_EQ(*outcome.exit_status, c.status);
    const std::string expected = c.first_line.empty() ? kScanListing : c.first_line + "\n" + kScanListing;
    EXPECT_EQ(pel::testing::ReadStream(err), expected);
    std::fclose(err);
  }
}

TEST(FlagsTest, StringListJoins) {
  StringListValue list;
  EXPECT_EQ(list.String(), "");
  list.Set("a");
  list.Set("b");
  EXPECT_EQ(list.String(), "a,b");
}

}  // namespace
}  // namespace pel
