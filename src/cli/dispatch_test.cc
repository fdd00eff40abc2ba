#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/strings.h"
#include "tests/testutil.h"

namespace pel::cli {
namespace {

std::vector<std::string> g_calls;

Status RecordCall(const std::vector<std::string>& args) {
  g_calls.push_back("ok:" + std::to_string(args.size()));
  return Ok();
}
Status FailCall(const std::vector<std::string>&) { return Fail("no scan yet; scan first"); }
Status FailWithNames(const std::vector<std::string>& args) { return Fail(Join(args, "\n")); }

const std::vector<Command> kTable = {
    {"ui", "", "open the app", RecordCall},
    {"scan", "[--json]", "find things", RecordCall},
    {"clean", "PATH...", "move things", FailCall},
    {"restore", "ID...", "put things back", FailWithNames},
};

struct RunOutput {
  int status;
  std::string out, err;
};

std::string Drain(std::FILE* f) {
  std::string text = pel::testing::ReadStream(f);
  std::fclose(f);
  return text;
}

RunOutput RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), "pellarund");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = Dispatch(kTable, args, out, err);
  return {status, Drain(out), Drain(err)};
}

// The real table's text is checked byte for byte by the end-to-end tests.
TEST(DispatchTest, UsageLinesFromTheTable) {
  // "  pellarund x " and these make lines of 51 and 52 characters.
  const std::string args51(51 - 14, 'a'), args52(52 - 14, 'a');
  const std::vector<Command> table = {
      {"x", args51.c_str(), "fits with one space", RecordCall},
      {"x", args52.c_str(), "wraps at 52", RecordCall},
      {"bare", "", "no arguments", RecordCall},
  };
  const std::string lines[] = {
      "pellarund: see what AI and dev tools store on disk, and what's safe to remove.",
      "",
      "Usage:",
      "  pellarund x " + args51 + " fits with one space",
      "  pellarund x " + args52,
      std::string(52, ' ') + "wraps at 52",
      "  pellarund bare" + std::string(52 - 16, ' ') + "no arguments",
      "  pellarund version" + std::string(52 - 19, ' ') + "print the version",
      "",
      "Nothing is ever deleted outside quarantine. Quarantined items are purged after 14 days.",
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_EQ(UsageText(table), expected);
}

TEST(DispatchTest, Table) {
  const std::string usage = UsageText(kTable);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--help"}, 0, usage, ""},
      {{"help", "scan"}, 0, usage, ""},
      {{"version"}, 0, "pellarund 0.1.1\n", ""},
      {{"--version", "x"}, 0, "pellarund 0.1.1\n", ""},
      {{""}, 2, "", "unknown command \"\"\n\n" + usage},
      {{"HELP"}, 2, "", "unknown command \"HELP\"\n\n" + usage},
      {{"-help"}, 2, "", "unknown command \"-help\"\n\n" + usage},
      {{"-v"}, 2, "", "unknown command \"-v\"\n\n" + usage},
      {{"a\"b\\\n\xff"}, 2, "", "unknown command \"a\\\"b\\\\\\n\\xff\"\n\n" + usage},
      {{"Scan"}, 2, "", "unknown command \"Scan\"\n\n" + usage},
      {{"clean"}, 1, "", "pellarund: no scan yet; scan first\n"},
      {{"scan", "--json"}, 0, "", ""},
      // Failures one per line; names in them shown as text.
      {{"restore", "/a\x1b[2J: not in quarantine", "/b\u202e\r: not in quarantine"},
       1,
       "",
       "pellarund: /a\\x1b[2J: not in quarantine\n/b\\u202e\\r: not in quarantine\n"},
  };
  for (const auto& c : cases) {
    const RunOutput r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(DispatchTest, NoArgumentsRunsUi) {
  g_calls.clear();
  const RunOutput r = RunCli({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(g_calls, std::vector<std::string>{"ok:0"});
}

}  // namespace
}  // namespace pel::cli
