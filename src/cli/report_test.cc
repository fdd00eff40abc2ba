#include "cli/report.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/confirm.h"
#include "envs/envs.h"
#include "tests/testutil.h"

namespace pel::cli {
namespace {

constexpr int64_t kMiB = 1024 * 1024;
const TimePoint kScanned = FromUnixNanos(1'793'278'992'000'000'000);

std::string Capture(const std::function<void(std::FILE*)>& print) {
  std::FILE* f = std::tmpfile();
  print(f);
  std::string text = pel::testing::ReadStream(f);
  std::fclose(f);
  return text;
}

scan::Item Item(const std::string& name, int64_t bytes, bool cleanable = false) {
  return {.id = name,
          .name = name,
          .path = "/h/" + name,
          .kind = "cache",
          .bytes = bytes,
          .safety = cleanable ? "regenerable" : "unknown",
          .cleanable = cleanable,
          .if_deleted = "Gone."};
}

scan::Item Env(const std::string& name, std::vector<envs::Package> packages) {
  scan::Item i = Item(name, 20 * kMiB);
  i.env = envs::Info{.manager = "venv", .project = "/h/p", .orphaned = true, .packages = std::move(packages)};
  return i;
}

TEST(ReportTest, ItemBlockHidingAndTotals) {
  scan::Report r;
  r.scanned_at = kScanned;
  r.items = {Item("big", 10 * kMiB, true), Item("small", 10 * kMiB - 1, true)};
  r.items[0].last_used = kScanned - std::chrono::hours(24 * 3);
  r.warnings = {"w1"};
  const std::string text = Capture([&](std::FILE* f) { PrintReport(f, false, r); });
  const std::string indent(41, ' ');
  EXPECT_EQ(text, "*   10.0 MB  regenerable     3d ago     big\n" + indent + "/h/big\n" + indent + "Gone.\n\n" +
                      "Found 20.0 MB, 20.0 MB of it cleanable (marked *).\n"
                      "1 items under 10 MB hidden; --all shows them.\n"
                      "warning: w1\n"
                      "Move items to quarantine with: pellarund clean <path>\n");
  r.items = {Item("kept", 10 * kMiB)};
  const std::string quiet = Capture([&](std::FILE* f) { PrintReport(f, false, r); });
  EXPECT_EQ(quiet.find("hidden"), std::string::npos);
  EXPECT_EQ(quiet.find("Move items"), std::string::npos);
  EXPECT_NE(quiet.find("    10.0 MB  unknown         -          kept\n"), std::string::npos) << quiet;
}

// An item whose files are also linked from elsewhere says what it frees,
// and the cleanable figure is what moving frees, not the sizes.
TEST(ReportTest, FreesAndHeldMoreThanOnce) {
  scan::Report r;
  r.scanned_at = kScanned;
  r.items = {Item("store", 40 * kMiB, true), Item("project", 20 * kMiB, true), Item("models", 300 * kMiB)};
  r.items[0].frees = 0;
  r.items[1].path = "/h/store/project";  // inside the store: counted with it
  r.duplicates = {{"ab",
                   150 * kMiB,
                   {{"/h/o/blob", "ollama-models", "Ollama models", "llama:7b", "ollama rm", true},
                    {"/h/l/x.gguf", "lmstudio-models", "LM Studio models", "", "", false}},
                   150 * kMiB}};
  std::string text = Capture([&](std::FILE* f) { PrintReport(f, false, r); });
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
  r.cleanable_frees = 25 * kMiB;  // as the scan counted it, files shared between items once
  r.duplicates.clear();
  text = Capture([&](std::FILE* f) { PrintReport(f, false, r); });
  EXPECT_NE(text.find("Found 360.0 MB, 25.0 MB of it cleanable (marked *).\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Held more than once"), std::string::npos);
}

TEST(ReportTest, PackageLinesAndProject) {
  scan::Report r;
  r.scanned_at = kScanned;
  r.items = {Env("five", {{"a", "1", 5 * kMiB, 2}, {"b", "1", 4 * kMiB}, {"c", "1", 3 * kMiB}, {"d", "1", 2 * kMiB}}),
             Env("tiny", {{"z", "1", kMiB - 1}})};
  const std::string text = Capture([&](std::FILE* f) { PrintReport(f, false, r); });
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
    std::vector<scan::Item> items = {Env("e1", {{"torch", "2.5.1", each, 1}}),
                                     Env("e2", {{"torch", "2.5.1", each, 1}})};
    return Capture([&](std::FILE* f) { PrintSharedPackages(f, items); });
  };
  EXPECT_EQ(shared(50 * kMiB),
            "Same package installed in several environments:\n  torch 2.5.1" + std::string(29, ' ') +
                " 2 envs, 100.0 MB total\n  uv shares one copy across environments: " + envs::kUvCacheDocs + "\n\n");
  EXPECT_EQ(shared(49 * kMiB), "");
}

// Names come from disk: escape sequences, control characters and
// bidirectional overrides are shown as escapes, never sent raw.
TEST(ReportTest, NamesAreShownAsText) {
  scan::Report r;
  r.scanned_at = kScanned;
  r.items = {Env("venv", {{"evil\x1b]0;title\a", "1.0\u202e", 5 * kMiB, 0}})};
  r.items[0].path = "/h/\x1b[2J\u202ecod.exe\xff/.venv";
  r.items[0].env->project = "/h/\u2066p\u2069";
  r.items[0].held_back = scan::kInexactPathReason;
  r.warnings = {"/h/\r\x1b[Kx: link or junction, not followed"};
  const std::string text = Capture([&](std::FILE* f) { PrintReport(f, false, r); });
  const std::string indent(41, ' ');
  EXPECT_NE(text.find(indent + "/h/\\x1b[2J\\u202ecod.exe\\xff/.venv\n" + indent + scan::kInexactPathReason + "\n" +
                      indent + "project: /h/\\u2066p\\u2069  (MISSING: orphaned)\n" + indent +
                      "  evil\\x1b]0;title\\a 1.0\\u202e  5.0 MB\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("warning: /h/\\r\\x1b[Kx: link or junction, not followed\n"), std::string::npos) << text;
  for (const char raw : {'\x1b', '\r', '\a', '\xff'}) EXPECT_EQ(text.find(raw), std::string::npos) << int(raw);
  EXPECT_EQ(text.find("\u202e"), std::string::npos);
  EXPECT_EQ(Capture([](std::FILE* f) {
              PrintGrowth(f, {{"x",
                               "a\x1b"
                               "b",
                               60 * kMiB, kScanned}});
            }).find('\x1b'),
            std::string::npos);
}

TEST(ReportTest, Growth) {
  EXPECT_EQ(Capture([](std::FILE* f) { PrintGrowth(f, {}); }), "");
  const std::vector<app::Growth> changes = {{"npm-cache", "npm package cache", 1288490189, kScanned},
                                            {"pip-cache", "pip cache", -60 * kMiB, kScanned}};
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(Capture([&](std::FILE* f) { PrintGrowth(f, changes); }),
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
    EXPECT_EQ(Confirm("Move 2 items (1.0 KB) to quarantine?", in, out), c.yes) << c.input.substr(0, 20);
    EXPECT_EQ(pel::testing::ReadStream(out), "Move 2 items (1.0 KB) to quarantine? [y/N] ");
    std::fclose(in);
    std::fclose(out);
  }
}

}  // namespace
}  // namespace pel::cli
