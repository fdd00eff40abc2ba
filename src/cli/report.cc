#include "cli/report.h"

#include <fmt/printf.h>

#include <algorithm>
#include <map>

#include "base/human.h"
#include "base/strings.h"
#include "envs/envs.h"
#include "platform/system.h"
#include "scan/frees.h"

namespace pel::cli {

namespace {

constexpr int64_t kHideBelow = 10LL * 1024 * 1024;
constexpr int64_t kPackageLineMin = 1024 * 1024;
constexpr size_t kPackageLinesPerItem = 3;
constexpr int64_t kSharedSavingMin = 50LL * 1024 * 1024;
constexpr size_t kSharedRows = 10;
const std::string kIndent(41, ' ');

// "Tue Oct 20" in local time.
std::string shortLocalDate(TimePoint t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  using namespace std::chrono;
  const auto local = t + seconds(platform::LocalUtcOffsetSeconds(t));
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const weekday wd{day};
  return fmt::sprintf("%s %s %d", kDays[wd.c_encoding()], kMonths[static_cast<unsigned>(ymd.month()) - 1],
                      static_cast<unsigned>(ymd.day()));
}

void printItem(std::FILE* out, const scan::Item& item, TimePoint now) {
  const std::string frees =
      item.Frees && *item.Frees != item.Bytes
          ? fmt::sprintf(", frees %s: its files are also linked from elsewhere", human(*item.Frees))
          : std::string();
  put(out, fmt::sprintf("%s %9s  %-14s  %-9s  %s%s\n", item.Cleanable ? "*" : " ", human(item.Bytes),
                        EscapeUnprintable(item.Safety), ago(item.LastUsed, now), EscapeUnprintable(item.Name), frees));
  put(out, kIndent + EscapeUnprintable(item.Path) + "\n");
  if (!item.HeldBack.empty()) put(out, kIndent + item.HeldBack + "\n");
  if (item.Env) {
    if (!item.Env->Project.empty())
      put(out, kIndent + "project: " + EscapeUnprintable(item.Env->Project) +
                   (item.Env->Orphaned ? "  (MISSING: orphaned)" : "") + "\n");
    size_t lines = 0;
    for (const envs::Package& p : item.Env->Packages) {
      if (lines == kPackageLinesPerItem || p.Bytes < kPackageLineMin) break;
      const std::string suffix =
          p.OtherEnvs > 0 ? fmt::sprintf("  (same version in %d other env(s))", p.OtherEnvs) : std::string();
      put(out, fmt::sprintf("%s  %s %s  %s%s\n", kIndent, EscapeUnprintable(p.Name), EscapeUnprintable(p.Version),
                            human(p.Bytes), suffix));
      ++lines;
    }
  }
  put(out, kIndent + EscapeUnprintable(item.IfDeleted) + "\n\n");
}

}  // namespace

void put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

void printGrowth(std::FILE* out, const std::vector<app::growth>& changes) {
  if (changes.empty()) return;
  put(out, fmt::sprintf("Changed since %s:\n", shortLocalDate(changes.front().Since)));
  for (const app::growth& g : changes) {
    const int64_t magnitude = g.Delta < 0 ? -g.Delta : g.Delta;
    put(out, fmt::sprintf("  %s%-9s %s\n", g.Delta < 0 ? "-" : "+", human(magnitude), EscapeUnprintable(g.Name)));
  }
  put(out, "\n");
}

void printReport(std::FILE* out, bool all, const scan::Result& result) {
  int64_t total = 0, cleanable = 0;
  int hidden = 0;
  for (const scan::Item& item : result.Items) {
    total += item.Bytes;
    if (item.Cleanable) cleanable += item.Bytes;
    if (!all && item.Bytes < kHideBelow) {
      ++hidden;
      continue;
    }
    printItem(out, item, result.ScannedAt);
  }
  printDuplicates(out, result.Duplicates);
  printSharedPackages(out, result.Items);
  // What a move would give back, not what the items hold.
  const int64_t frees = result.CleanableFrees.value_or(scan::CleanableFreesOf(result.Items));
  put(out, fmt::sprintf("Found %s, %s of it cleanable (marked *).\n", human(total), human(frees)));
  if (hidden > 0) put(out, fmt::sprintf("%d items under 10 MB hidden; --all shows them.\n", hidden));
  for (const std::string& warning : result.Warnings) put(out, "warning: " + EscapeUnprintable(warning) + "\n");
  if (cleanable > 0) put(out, "Move items to quarantine with: pellarund clean <path>\n");
}

void printDuplicates(std::FILE* out, const std::vector<scan::Duplicate>& duplicates) {
  if (duplicates.empty()) return;
  put(out, "Held more than once:\n");
  std::vector<std::string> commands;
  bool named = false;
  for (const scan::Duplicate& d : duplicates) {
    put(out,
        fmt::sprintf("  %s in %d copies; keeping one frees %s\n", human(d.Bytes), d.Copies.size(), human(d.Frees)));
    for (const scan::Copy& c : d.Copies) {
      const std::string model = c.Model.empty() ? "" : " (" + EscapeUnprintable(c.Model) + ")";
      put(out, fmt::sprintf("    %s%s: %s\n", EscapeUnprintable(c.Name), model, EscapeUnprintable(c.Path)));
      const std::string command = EscapeUnprintable(c.Name) + ": " + EscapeUnprintable(c.RemoveWith);
      if (!c.RemoveWith.empty() && std::find(commands.begin(), commands.end(), command) == commands.end())
        commands.push_back(command);
      named = named || c.NamedDigest;
    }
  }
  std::string how =
      "  Nothing is moved for these: remove a model through the tool that holds it, never by deleting its file";
  for (size_t i = 0; i < commands.size(); ++i) how += (i == 0 ? " (" : "; ") + commands[i];
  put(out, how + (commands.empty() ? ".\n" : ").\n"));
  if (named) put(out, "  Files a tool names by their SHA-256 are compared by that name, without reading them.\n");
  put(out, "\n");
}

void printSharedPackages(std::FILE* out, const std::vector<scan::Item>& items) {
  struct dup {
    std::string key;
    int64_t bytes = 0;
    int64_t envs = 0;
  };
  std::map<std::string, dup> tally;
  for (const scan::Item& item : items) {
    if (!item.Env) continue;
    for (const envs::Package& p : item.Env->Packages) {
      if (p.OtherEnvs == 0) continue;
      const std::string key = EscapeUnprintable(p.Name + " " + p.Version);
      dup& d = tally[key];
      d.key = key;
      d.bytes += p.Bytes;
      ++d.envs;
    }
  }
  std::vector<dup> kept;
  for (auto& [key, d] : tally)
    if (d.bytes - d.bytes / d.envs >= kSharedSavingMin) kept.push_back(d);
  if (kept.empty()) return;
  std::stable_sort(kept.begin(), kept.end(), [](const dup& a, const dup& b) { return a.bytes > b.bytes; });
  put(out, "Same package installed in several environments:\n");
  for (size_t i = 0; i < kept.size() && i < kSharedRows; ++i)
    put(out, fmt::sprintf("  %-40s %d envs, %s total\n", kept[i].key, kept[i].envs, human(kept[i].bytes)));
  put(out, std::string("  uv shares one copy across environments: ") + envs::kUvCacheDocs + "\n\n");
}

}  // namespace pel::cli
