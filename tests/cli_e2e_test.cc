// End-to-end tests of the command line: the built binary against a
// temporary home and data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/human.h"
#include "tests/program_fixture.h"

namespace pel {
namespace {

using testing::ProcessResult;
using testing::WriteFile;

// Fixture for the command-line tests; RunWith lets a test pick the whole environment map instead
// of the fixture's own.
class CliTest : public testing::ProgramTest {
 protected:
  // Takes args by value so the binary's path can be put in front, and the command line then starts
  // at the subcommand.
  ProcessResult RunWith(std::map<std::string, std::string> vars, std::vector<std::string> args) const {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, vars);
  }
};

// The usage text as the command table builds it, byte for byte.
const char kUsage[] =
    "pellarund: see what AI and dev tools store on disk, and what's safe to remove.\n"
    "\n"
    "Usage:\n"
    "  pellarund scan [--json] [--all] [--all-drives] [--root DIR]... [--exclude GLOB]... [--older-than AGE] "
    "[--min-size SIZE]\n"
    "                                                    find and explain what's on disk\n"
    "  pellarund clean [--yes] [--dry-run] (PATH... | --id ID [--older-than AGE] [--min-size SIZE])\n"
    "                                                    move cleanable items to quarantine\n"
    "  pellarund quarantine                              list quarantined items\n"
    "  pellarund restore ID...                           put quarantined items back\n"
    "  pellarund purge [--all] [--yes]                   delete quarantined items (default: older than 14 days)\n"
    "  pellarund catalog [--json]                        list what the program knows, with each entry's file\n"
    "  pellarund ui [--no-window]                        open the desktop app\n"
    "  pellarund version                                 print the version\n"
    "\n"
    "Nothing is ever deleted outside quarantine. Quarantined items are purged after 14 days.\n";

// The usage text goes to stdout with status 0 for "help", while an unknown command exits 2 and
// puts the quoted name, a blank line and the same usage on stderr. Commands match
// case-sensitively, so "HELP" is unknown.
TEST_F(CliTest, HelpVersionAndUnknownCommands) {
  const ProcessResult help = Run({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.err, "");
  const ProcessResult version = Run({"version", "extra"});
  EXPECT_EQ(version.out, "pellarund 0.1.1\n");
  const ProcessResult unknown = Run({"HELP"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "unknown command \"HELP\"\n\n" + help.out);
  // The empty string, bare dashes, bytes that are not valid UTF-8 and a 100000-character word must
  // each be reported as an unknown command rather than read as a flag.
  const std::string long_arg(100000, 'x');
  for (const std::string& odd :
       {std::string(""), std::string("-"), std::string("--"), std::string("\xff\xfe"), long_arg}) {
    const ProcessResult r = Run({odd});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("unknown command \""));
  }
}

// A bad flag exits 2 and prints the flag's name with a single dash followed by the subcommand's
// usage.
TEST_F(CliTest, FlagErrorsExitBeforeAnything) {
  const ProcessResult bad = Run({"scan", "--nope"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("flag provided but not defined: -nope\nUsage of scan:\n")) << bad.err;
  // The data folder must not exist afterwards, which shows that flags are parsed before any state
  // is created.
  EXPECT_FALSE(std::filesystem::exists(data_ + "/pellarund"));
  // "-h" is a request and not an error: status 0, with the usage on stderr.
  const ProcessResult help = Run({"scan", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with("Usage of scan:\n"));
  // A triple dash, a flag with no name, and a boolean flag given a non-boolean value are each
  // rejected with status 2.
  for (auto args : std::vector<std::vector<std::string>>{{"clean", "---x"}, {"purge", "-=x"}, {"clean", "--yes=maybe"}})
    EXPECT_EQ(Run(args).status, 2);
}

// Usage mistakes and missing state exit 1, not the flag errors' 2, and write nothing to stdout.
TEST_F(CliTest, UsageErrorsAndMissingState) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"clean"}, "pellarund: usage: pellarund clean [--yes] [--dry-run] PATH...\n"},
      {{"clean", "--yes"}, "pellarund: usage: pellarund clean [--yes] [--dry-run] PATH...\n"},
      {{"restore"}, "pellarund: usage: pellarund restore ID... (see `pellarund quarantine`)\n"},
      {{"clean", home_}, "pellarund: no scan yet; scan first\n"},
      {{"restore", "--help"}, "pellarund: --help: not in quarantine\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Listing or purging an empty quarantine says so on stdout. A stray "--help" after "quarantine"
  // is not a request for usage.
  EXPECT_EQ(Run({"quarantine", "--help"}).out, "Quarantine is empty.\n");
  EXPECT_EQ(Run({"purge", "--all", "--yes"}).out, "Quarantine is empty.\n");
  // Without --all, purge with nothing due prints nothing at all.
  const ProcessResult quiet = Run({"purge", "--yes"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

// The scan runs with home_ as its working folder, so "proj/../proj" must come back as home_/proj,
// with the ".." collapsed.
TEST_F(CliTest, RelativeRootsBecomeAbsolute) {
  testing::WriteFile(home_ + "/proj/__pycache__/m.pyc", std::string(20000, 'x'));
  std::vector<std::string> scan = {testing::BinaryPath(), "scan", "--json", "--root", "proj/../proj"};
  const ProcessResult r = testing::RunProcess(scan, Env(), "", home_);
  ASSERT_EQ(r.status, 0) << r.err;
  // Encodes the native form of a path as a JSON string, escapes included, so it matches the
  // program's JSON output byte for byte.
  const auto quoted = [](const std::string& path) { return nlohmann::json(testing::Native(path)).dump(); };
  EXPECT_NE(r.out.find("\"roots\": [\n    " + quoted(home_ + "/proj") + "\n  ]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"path\": " + quoted(home_ + "/proj/__pycache__")), std::string::npos);
  // A clean from anywhere else finds the item by its absolute path.
  const ProcessResult dry = Run({"clean", "--dry-run", home_ + "/proj/__pycache__"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  // Each row of a dry run starts with two spaces, so this shows the item was found.
  EXPECT_TRUE(dry.out.starts_with("  ")) << dry.out;
}

// A truncated last-scan.json makes clean fail with status 1 and a request to scan again. It does
// not count as "no scan yet".
TEST_F(CliTest, DamagedLastScanAndUnwritableDataFolder) {
  testing::MakeDirs(data_ + "/pellarund");
  WriteFile(data_ + "/pellarund/last-scan.json", "{\"items\": [");
  const ProcessResult damaged = Run({"clean", home_ + "/x"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(damaged.err.starts_with("pellarund: last scan is unreadable, scan again: ")) << damaged.err;
  const ProcessResult scanned = Run({"scan"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  // The new scan replaced the damaged file with a whole object.
  EXPECT_TRUE(testing::ReadFileText(data_ + "/pellarund/last-scan.json").starts_with("{\"scanned_at\":"));
  // Garbage in the history never fails a scan.
  WriteFile(data_ + "/pellarund/history.jsonl", "garbage\n{\"time\":");
  EXPECT_EQ(Run({"scan"}).status, 0);
}

// Two projects whose node_modules share one hard-linked file: each alone
// frees nothing of it, both together free it once, and the report and the
// confirmation say so.
TEST_F(CliTest, SharedFilesShowWhatAMoveFrees) {
  // A package-lock.json beside each node_modules makes both folders items of the scan.
  for (const std::string p : {"p1", "p2"}) WriteFile(home_ + "/" + p + "/package-lock.json", "{}");
  WriteFile(home_ + "/p1/node_modules/pkg/big.js", std::string(12 * 1024 * 1024, 'x'));
  std::filesystem::create_directories(home_ + "/p2/node_modules/pkg");
  // The hard link gives both folders the same file, so its blocks exist on disk only once.
  std::filesystem::create_hard_link(home_ + "/p1/node_modules/pkg/big.js", home_ + "/p2/node_modules/pkg/big.js");
  // Allocated size, not the 12 MiB length, because the program reports what the file takes on
  // disk.
  const int64_t size = testing::AllocatedBytes(home_ + "/p1/node_modules/pkg/big.js");
  ASSERT_GT(size, 0);

  const ProcessResult scan = Run({"scan", "--root", home_});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_NE(scan.out.find("(per project), frees 0 B: its files are also linked from elsewhere\n"), std::string::npos)
      << scan.out;
  // The total counts the shared file once per folder (2 × size), but the cleanable amount counts
  // its blocks once.
  EXPECT_NE(scan.out.find("Found " + Human(2 * size) + ", " + Human(size) + " of it cleanable"), std::string::npos)
      << scan.out;
  const ProcessResult one = Run({"clean", "--dry-run", home_ + "/p1/node_modules"});
  // The size is right-aligned in a 9-character column after two spaces: a 7-character Human(size)
  // gets two padding spaces.
  EXPECT_EQ(one.out, "  " + std::string(9 - Human(size).size(), ' ') + Human(size) + "  " + home_ +
                         "/p1/node_modules, frees 0 B\nWould move 1 items (" + Human(size) +
                         ", frees 0 B) to quarantine.\n");
  // Moving both folders moves 2 × size, yet frees size once, because the last link goes with the
  // second folder.
  const ProcessResult both = Run({"clean", "--dry-run", home_ + "/p1/node_modules", home_ + "/p2/node_modules"});
  EXPECT_NE(both.out.find("Would move 2 items (" + Human(2 * size) + ", frees " + Human(size) + ") to quarantine.\n"),
            std::string::npos)
      << both.out;
}

}  // namespace
}  // namespace pel
