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
std::string ShortLocalDate(TimePoint t) {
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

void PrintItem(std::FILE* out, const scan::Item& item, TimePoint now) {
  const std::string frees =
      item.frees && *item.frees != item.bytes
          ? fmt::sprintf(", frees %s: its files are also linked from elsewhere", Human(*item.frees))
          : std::string();
  Put(out, fmt::sprintf("%s %9s  %-14s  %-9s  %s%s\n", item.cleanable ? "*" : " ", Human(item.bytes),
                        EscapeUnprintable(item.safety), Ago(item.last_used, now), EscapeUnprintable(item.name), frees));
  Put(out, kIndent + EscapeUnprintable(item.path) + "\n");
  if (!item.held_back.empty()) Put(out, kIndent + item.held_back + "\n");
  if (item.env) {
    if (!item.env->project.empty())
      Put(out, kIndent + "project: " + EscapeUnprintable(item.env->project) +
                   (item.env->orphaned ? "  (MISSING: orphaned)" : "") + "\n");
    size_t lines = 0;
    for (const envs::Package& p : item.env->packages) {
      if (lines == kPackageLinesPerItem || p.bytes < kPackageLineMin) break;
      const std::string suffix =
          p.other_envs > 0 ? fmt::sprintf("  (same version in %d other env(s))", p.other_envs) : std::string();
      Put(out, fmt::sprintf("%s  %s %s  %s%s\n", kIndent, EscapeUnprintable(p.name), EscapeUnprintable(p.version),
                            Human(p.bytes), suffix));
      ++lines;
    }
  }
  Put(out, kIndent + EscapeUnprintable(item.if_deleted) + "\n\n");
}

}  // namespace

void Put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

void PrintGrowth(std::FILE* out, const std::vector<app::Growth>& changes) {
  if (changes.empty()) return;
  Put(out, fmt::sprintf("Changed since %s:\n", ShortLocalDate(changes.front().since)));
  for (const app::Growth& g : changes) {
    const int64_t magnitude = g.delta < 0 ? -g.delta : g.delta;
    Put(out, fmt::sprintf("  %s%-9s %s\n", g.delta < 0 ? "-" : "+", Human(magnitude), EscapeUnprintable(g.name)));
  }
  Put(out, "\n");
}

void PrintReport(std::FILE* out, bool all, const scan::Report& result) {
  int64_t total = 0, cleanable = 0;
  int hidden = 0;
  for (const scan::Item& item : result.items) {
    total += item.bytes;
    if (item.cleanable) cleanable += item.bytes;
    if (!all && item.bytes < kHideBelow) {
      ++hidden;
      continue;
    }
    PrintItem(out, item, result.scanned_at);
  }
  PrintDuplicates(out, result.duplicates);
  PrintSharedPackages(out, result.items);
  // What a move would give back, not what the items hold.
  // Counted again only for a last scan that did not store it.
  const int64_t frees = result.cleanable_frees ? *result.cleanable_frees : scan::CleanableFreesOf(result.items);
  Put(out, fmt::sprintf("Found %s, %s of it cleanable (marked *).\n", Human(total), Human(frees)));
  if (hidden > 0) Put(out, fmt::sprintf("%d items under 10 MB hidden; --all shows them.\n", hidden));
  for (const std::string& warning : result.warnings) Put(out, "warning: " + EscapeUnprintable(warning) + "\n");
  if (cleanable > 0) Put(out, "Move items to quarantine with: pellarund clean <path>\n");
}

void PrintDuplicates(std::FILE* out, const std::vector<scan::Duplicate>& duplicates) {
  if (duplicates.empty()) return;
  Put(out, "Held more than once:\n");
  std::vector<std::string> commands;
  bool named = false;
  for (const scan::Duplicate& d : duplicates) {
    Put(out,
        fmt::sprintf("  %s in %d copies; keeping one frees %s\n", Human(d.bytes), d.copies.size(), Human(d.frees)));
    for (const scan::Copy& c : d.copies) {
      const std::string model = c.model.empty() ? "" : " (" + EscapeUnprintable(c.model) + ")";
      Put(out, fmt::sprintf("    %s%s: %s\n", EscapeUnprintable(c.name), model, EscapeUnprintable(c.path)));
      const std::string command = EscapeUnprintable(c.name) + ": " + EscapeUnprintable(c.remove_with);
      if (!c.remove_with.empty() && std::find(commands.begin(), commands.end(), command) == commands.end())
        commands.push_back(command);
      named = named || c.named_digest;
    }
  }
  std::string how =
      "  Nothing is moved for these: remove a model through the tool that holds it, never by deleting its file";
  for (size_t i = 0; i < commands.size(); ++i) how += (i == 0 ? " (" : "; ") + commands[i];
  Put(out, how + (commands.empty() ? ".\n" : ").\n"));
  if (named) Put(out, "  Files a tool names by their SHA-256 are compared by that name, without reading them.\n");
  Put(out, "\n");
}

void PrintSharedPackages(std::FILE* out, const std::vector<scan::Item>& items) {
  struct Dup {
    std::string key;
    int64_t bytes = 0;
    int64_t envs = 0;
  };
  std::map<std::string, Dup> tally;
  for (const scan::Item& item : items) {
    if (!item.env) continue;
    for (const envs::Package& p : item.env->packages) {
      if (p.other_envs == 0) continue;
      const std::string key = EscapeUnprintable(p.name + " " + p.version);
      Dup& d = tally[key];
      d.key = key;
      d.bytes += p.bytes;
      ++d.envs;
    }
  }
  std::vector<Dup> kept;
  for (auto& [key, d] : tally)
    if (d.bytes - d.bytes / d.envs >= kSharedSavingMin) kept.push_back(d);
  if (kept.empty()) return;
  std::stable_sort(kept.begin(), kept.end(), [](const Dup& a, const Dup& b) { return a.bytes > b.bytes; });
  Put(out, "Same package installed in several environments:\n");
  for (size_t i = 0; i < kept.size() && i < kSharedRows; ++i)
    Put(out, fmt::sprintf("  %-40s %d envs, %s total\n", kept[i].key, kept[i].envs, Human(kept[i].bytes)));
  Put(out, std::string("  uv shares one copy across environments: ") + envs::kUvCacheDocs + "\n\n");
}

}  // namespace pel::cli
