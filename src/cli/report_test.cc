#include "cli/report.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/confirm.h"
#include "envs/envs.h"
#include "tests/testutil.h"

namespace pel::cli {
namespace {

constexpr int64_t MiB = 1024 * 1024;
const TimePoint kScanned = FromUnixNanos(1'793'278'992'000'000'000);

std::string capture(const std::function<void(std::FILE*)>& print) {
  std::FILE* f = std::tmpfile();
  print(f);
  std::string text = pel::testing::ReadStream(f);
  std::fclose(f);
  return text;
}

scan::Item item(const std::string& name, int64_t bytes, bool cleanable = false) {
  return {.ID = name,
          .Name = name,
          .Path = "/h/" + name,
          .Kind = "cache",
          .Bytes = bytes,
          .Safety = cleanable ? "regenerable" : "unknown",
          .Cleanable = cleanable,
          .IfDeleted = "Gone."};
}

scan::Item env(const std::string& name, std::vector<envs::Package> packages) {
  scan::Item i = item(name, 20 * MiB);
  i.Env = envs::Info{.Manager = "venv", .Project = "/h/p", .Orphaned = true, .Packages = std::move(packages)};
  return i;
}

TEST(ReportTest, ItemBlockHidingAndTotals) {
  scan::Result r;
  r.ScannedAt = kScanned;
  r.Items = {item("big", 10 * MiB, true), item("small", 10 * MiB - 1, true)};
  r.Items[0].LastUsed = kScanned - std::chrono::hours(24 * 3);
  r.Warnings = {"w1"};
  const std::string text = capture([&](std::FILE* f) { printReport(f, false, r); });
  const std::string indent(41, ' ');
  EXPECT_EQ(text, "*   10.0 MB  regenerable     3d ago     big\n" + indent + "/h/big\n" + indent + "Gone.\n\n" +
                      "Found 20.0 MB, 20.0 MB of it cleanable (marked *).\n"
                      "1 items under 10 MB hidden; --all shows them.\n"
                      "warning: w1\n"
                      "Move items to quarantine with: pellarund clean <path>\n");
  r.Items = {item("kept", 10 * MiB)};
  const std::string quiet = capture([&](std::FILE* f) { printReport(f, false, r); });
  EXPECT_EQ(quiet.find("hidden"), std::string::npos);
  EXPECT_EQ(quiet.find("Move items"), std::string::npos);
  EXPECT_NE(quiet.find("    10.0 MB  unknown         -          kept\n"), std::string::npos) << quiet;
}

// An item whose files are also linked from elsewhere says what it frees,
// and the cleanable figure is what moving frees, not the sizes.
TEST(ReportTest, FreesAndHeldMoreThanOnce) {
  scan::Result r;
  r.ScannedAt = kScanned;
  r.Items = {item("store", 40 * MiB, true), item("project", 20 * MiB, true), item("models", 300 * MiB)};
  r.Items[0].Frees = 0;
  r.Items[1].Path = "/h/store/project";  // inside the store: counted with it
  r.Duplicates = {{"ab",
                   150 * MiB,
                   {{"/h/o/blob", "ollama-models", "Ollama models", "llama:7b", "ollama rm", true},
                    {"/h/l/x.gguf", "lmstudio-models", "LM Studio models", "", "", false}},
                   150 * MiB}};
  std::string text = capture([&](std::FILE* f) { printReport(f, false, r); });
  EXPECT_NE(text.find("*   40.0 MB  regenerable     -          store, frees 0 B: its files are also linked from "
                      "elsewhere\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("project\n"), std::string::npos);
  EXPECT_NE(text.find("Gone.\n\n"
                      "Held more than once:\n"
                      "  150.0 MB in 2 copies; keeping one frees 150.0 MB\n"
                      "    Ollama models (llama:7b): /h/o/blob\n"
                      "    LM Studio models: /h/l/x.gguf\n"
                      "  Nothing is moved for these: remove a model through the tool that holds it, never by "
                      "deleting its file (Ollama models: ollama rm).\n"
                      "  Files a tool names by their SHA-256 are compared by that name, without reading them.\n\n"
                      "Found 360.0 MB, 0 B of it cleanable (marked *).\n"),
            std::string::npos)
      << text;
  r.CleanableFrees = 25 * MiB;  // as the scan counted it, files shared between items once
  r.Duplicates.clear();
  text = capture([&](std::FILE* f) { printReport(f, false, r); });
  EXPECT_NE(text.find("Found 360.0 MB, 25.0 MB of it cleanable (marked *).\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Held more than once"), std::string::npos);
}

TEST(ReportTest, PackageLinesAndProject) {
  scan::Result r;
  r.ScannedAt = kScanned;
  r.Items = {env("five", {{"a", "1", 5 * MiB, 2}, {"b", "1", 4 * MiB}, {"c", "1", 3 * MiB}, {"d", "1", 2 * MiB}}),
             env("tiny", {{"z", "1", MiB - 1}})};
  const std::string text = capture([&](std::FILE* f) { printReport(f, false, r); });
  const std::string indent(41, ' ');
  EXPECT_NE(text.find(indent + "project: /h/p  (MISSING: orphaned)\n" + indent +
                      "  a 1  5.0 MB  (same version in 2 other env(s))\n" + indent + "  b 1  4.0 MB\n" + indent +
                      "  c 1  3.0 MB\n" + indent + "Gone."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("  d 1"), std::string::npos);
  EXPECT_EQ(text.find("  z 1"), std::string::npos);
}

TEST(ReportTest, SharedPackagesThreshold) {
  const auto shared = [](int64_t each) {
    std::vector<scan::Item> items = {env("e1", {{"torch", "2.5.1", each, 1}}),
                                     env("e2", {{"torch", "2.5.1", each, 1}})};
    return capture([&](std::FILE* f) { printSharedPackages(f, items); });
  };
  EXPECT_EQ(shared(50 * MiB),
            "Same package installed in several environments:\n  torch 2.5.1" + std::string(29, ' ') +
                " 2 envs, 100.0 MB total\n  uv shares one copy across environments: " + envs::kUvCacheDocs + "\n\n");
  EXPECT_EQ(shared(49 * MiB), "");
}

// Names come from disk: escape sequences, control characters and
// bidirectional overrides are shown as escapes, never sent raw.
TEST(ReportTest, NamesAreShownAsText) {
  scan::Result r;
  r.ScannedAt = kScanned;
  r.Items = {env("venv", {{"evil\x1b]0;title\a", "1.0\u202e", 5 * MiB, 0}})};
  r.Items[0].Path = "/h/\x1b[2J\u202ecod.exe\xff/.venv";
  r.Items[0].Env->Project = "/h/\u2066p\u2069";
  r.Items[0].HeldBack = scan::kInexactPathReason;
  r.Warnings = {"/h/\r\x1b[Kx: link or junction, not followed"};
  const std::string text = capture([&](std::FILE* f) { printReport(f, false, r); });
  const std::string indent(41, ' ');
  EXPECT_NE(text.find(indent + "/h/\\x1b[2J\\u202ecod.exe\\xff/.venv\n" + indent + scan::kInexactPathReason + "\n" +
                      indent + "project: /h/\\u2066p\\u2069  (MISSING: orphaned)\n" + indent +
                      "  evil\\x1b]0;title\\a 1.0\\u202e  5.0 MB\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("warning: /h/\\r\\x1b[Kx: link or junction, not followed\n"), std::string::npos) << text;
  for (const char raw : {'\x1b', '\r', '\a', '\xff'}) EXPECT_EQ(text.find(raw), std::string::npos) << int(raw);
  EXPECT_EQ(text.find("\u202e"), std::string::npos);
  EXPECT_EQ(capture([](std::FILE* f) {
              printGrowth(f, {{"x",
                               "a\x1b"
                               "b",
                               60 * MiB, kScanned}});
            }).find('\x1b'),
            std::string::npos);
}

TEST(ReportTest, Growth) {
  EXPECT_EQ(capture([](std::FILE* f) { printGrowth(f, {}); }), "");
  const std::vector<app::growth> changes = {{"npm-cache", "npm package cache", 1288490189, kScanned},
                                            {"pip-cache", "pip cache", -60 * MiB, kScanned}};
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(capture([&](std::FILE* f) { printGrowth(f, changes); }),
            "Changed since Thu Oct 29:\n  +1.2 GB    npm package cache\n  -60.0 MB   pip cache\n\n");
}

TEST(ConfirmTest, Answers) {
  const struct {
    std::string input;
    bool yes;
  } cases[] = {{"y\n", true},           {"Y\n", true},
               {"  yes \n", true},      {"YES", true},
               {"ye\n", false},         {"n\n", false},
               {"\n", false},           {"", false},
               {"yes please\n", false}, {std::string(100000, 'y') + "\n", false},
               {"no\nyes\n", false}};
  for (const auto& c : cases) {
    std::FILE* in = std::tmpfile();
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(confirm("Move 2 items (1.0 KB) to quarantine?", in, out), c.yes) << c.input.substr(0, 20);
    EXPECT_EQ(pel::testing::ReadStream(out), "Move 2 items (1.0 KB) to quarantine? [y/N] ");
    std::fclose(in);
    std::fclose(out);
  }
}

}  // namespace
}  // namespace pel::cli
