#include "cli/commands.h"

#include <fmt/printf.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "app/ignore.h"
#include "app/session.h"
#include "base/flags.h"
#include "base/human.h"
#include "base/strings.h"
#include "cli/confirm.h"
#include "cli/report.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/volume.h"
#include "scan/filter.h"
#include "scan/frees.h"

namespace pel::cli {

namespace {

// One live line on a terminal's standard error while a scan runs, redrawn at
// most a few times a second from whichever worker reports.
class ProgressLine {
 public:
  scan::ProgressFn Callback() {
    return [this](int items, int64_t dirs) {
      const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
      int64_t last = last_draw_.load();
      if (now - last < 200'000'000 || !last_draw_.compare_exchange_strong(last, now)) return;
      std::fputs(fmt::sprintf("\r\x1b[K%d folders read, %d items found", dirs, items).c_str(), stderr);
    };
  }
  scan::DigestProgressFn DigestCallback() {
    return [this](int64_t done, int64_t total) {
      const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
      if (now - last_draw_.load() < 200'000'000 && done < total) return;
      last_draw_ = now;
      std::fputs(fmt::sprintf("\r\x1b[KComparing large model files: %s of %s read", Human(done), Human(total)).c_str(),
                 stderr);
    };
  }
  void Erase() { std::fputs("\r\x1b[K", stderr); }

 private:
  std::atomic<int64_t> last_draw_ = 0;
};

// The --older-than and --min-size values; empty texts leave that side open.
Result<scan::Filter> ParseFilter(const std::string& older_than, const std::string& min_size) {
  scan::Filter filter;
  if (!older_than.empty()) {
    PEL_ASSIGN_OR_RETURN(filter.older_than, ParseAge(older_than));
  }
  if (!min_size.empty()) {
    PEL_ASSIGN_OR_RETURN(filter.min_size, ParseSize(min_size));
  }
  return filter;
}

// The items a filter lets through; the stored scan keeps them all.
scan::Report Filtered(const scan::Report& result, const scan::Filter& filter) {
  scan::Report shown = result;
  std::erase_if(shown.items, [&](const scan::Item& item) { return !filter.Keeps(item, result.scanned_at); });
  return shown;
}

// The paths of every cleanable item of one id in the last scan that passes
// the filter; the plan still judges each of them.
Result<std::vector<std::string>> PathsOfId(const app::Session& s, const std::string& id, const scan::Filter& filter) {
  PEL_ASSIGN_OR_RETURN(app::Session::LastScanOutcome last,
                       s.LastScan([&](const scan::Item& item) { return item.id == id; }));
  if (!last.found) return Fail("no scan yet; scan first");
  if (last.result.items.empty()) return Fail("no item with id " + Quote(id) + " in the last scan");
  std::vector<std::string> paths;
  for (const scan::Item& item : last.result.items)
    if (item.cleanable && item.held_back.empty() && filter.Keeps(item, last.result.scanned_at))
      paths.push_back(item.path);
  return paths;
}

// "ID<tab>PATH" lines for the shells' completion: the cleanable items of the
// last scan still present, leaving out paths a line cannot carry. Read on
// every Tab press, so it purges nothing: the next command does.
Status ListCleanable() {
  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession(stderr, app::AgedItems::Keep));
  PEL_ASSIGN_OR_RETURN(app::Session::LastScanOutcome last, s.LastScan([](const scan::Item& item) {
    return item.cleanable && item.held_back.empty() && EscapeUnprintable(item.path) == item.path &&
           item.path.find('\t') == std::string::npos;
  }));
  for (const scan::Item& item : last.result.items)
    if (platform::Lstat(item.path)) Put(stdout, item.id.Str() + "\t" + item.path + "\n");
  return Ok();
}

// "ID<tab>PATH" lines of what the quarantine holds, for the shells'
// completion of restore. Like the cleanable listing it purges nothing, and
// it leaves out what the next command will purge, which restore could not
// bring back.
Status ListRestorable() {
  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession(stderr, app::AgedItems::Keep));
  const Instant cutoff(Now() - std::chrono::hours(24 * 14));
  for (const quarantine::Manifest& m : s.Store().List()) {
    const bool due = m.quarantined_at.Known() && !(m.quarantined_at > cutoff);
    const bool one_line = EscapeUnprintable(m.id) == m.id && EscapeUnprintable(m.original_path) == m.original_path &&
                          (m.id + m.original_path).find('\t') == std::string::npos;
    if (!due && one_line) Put(stdout, m.id + "\t" + m.original_path + "\n");
  }
  return Ok();
}

}  // namespace

bool Confirm(const std::string& question, std::FILE* in, std::FILE* out) {
  Put(out, fmt::sprintf("%s [y/N] ", question));
  std::fflush(out);
  // Only the start of the line matters; a very long answer is not yes.
  std::string answer;
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
    if (answer.size() < 64) answer += static_cast<char>(c);
  const std::string folded = AsciiLower(TrimSpace(answer));
  return folded == "y" || folded == "yes";
}

Status CmdScan(const std::vector<std::string>& args) {
  bool json = false, all = false, all_drives = false;
  StringListValue roots, excludes;
  std::string older_than, min_size;
  FlagSet flags("scan");
  flags.Bool("json", "print JSON (stable format)", &json);
  flags.Bool("all", "also list items under 10 MB", &all);
  flags.Bool("all-drives", "search every fixed drive", &all_drives);
  flags.StringList("root", "folder to search for projects and environments (repeatable; default: home)", &roots);
  flags.StringList("exclude", "leave folders matching this pattern alone (repeatable; * ** ?)", &excludes);
  flags.String("older-than", "only show items unchanged for this long (30d, 12w, 6m)", &older_than);
  flags.String("min-size", "only show items at least this large (100MB, 1.5GB); replaces the 10 MB limit", &min_size);
  const std::vector<std::string> extra = flags.ParseOrExit(args);
  // "scan DIR" would otherwise search the home folder, not DIR.
  if (!extra.empty())
    return Fail("usage: pellarund scan [--json] [--all] [--all-drives] [--root DIR]... (" + Quote(extra[0]) +
                " is not a flag; folders to search are given with --root)");
  PEL_ASSIGN_OR_RETURN(const scan::Filter filter, ParseFilter(older_than, min_size));
  PEL_ASSIGN_OR_RETURN(const std::vector<paths::Glob> exclude, app::ParseExcludes(excludes.values));
  std::vector<std::string> scan_roots = roots.values;
  if (all_drives)
    for (std::string& drive : platform::FixedDrives()) scan_roots.push_back(std::move(drive));

  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession());
  std::fputs("Scanning ...\n", stderr);
  ProgressLine live;
  const bool on_terminal = platform::IsTerminal(2);
  auto outcome = s.Scan(scan_roots, on_terminal ? live.Callback() : scan::ProgressFn(),
                        on_terminal ? live.DigestCallback() : scan::DigestProgressFn(), exclude);
  if (on_terminal) live.Erase();
  PEL_TRY(AsStatus(outcome.error));
  const scan::Report shown = filter.Empty() ? scan::Report() : Filtered(outcome.result, filter);
  const scan::Report& result = filter.Empty() ? outcome.result : shown;
  if (json) {
    (void)scan::WriteJson(result, true, [](std::string_view piece) -> Status {
      std::fwrite(piece.data(), 1, piece.size(), stdout);
      return Ok();
    });
    Put(stdout, "\n");
    return Ok();
  }
  PrintGrowth(stdout, s.Growth(outcome.result));
  // A size limit of the user's own takes the place of the 10 MB one.
  PrintReport(stdout, all || filter.min_size.has_value(), result);
  std::fflush(stdout);
  std::fputs(fmt::sprintf("Read %d folders in %.1fs.\n", result.dirs_scanned, result.duration_ms / 1000.0).c_str(),
             stderr);
  return Ok();
}

namespace {

// Lists the targets and gives their total size, with what moving them
// frees where some of their files also have names elsewhere. Targets can
// share files among themselves, so that figure is measured for all of them
// together.
std::string MovedSize(const std::vector<clean::Target>& targets) {
  int64_t sum = 0;
  bool linked = false;
  std::vector<std::string> paths;
  for (const clean::Target& t : targets) {
    const std::string frees = t.frees ? fmt::sprintf(", frees %s", Human(*t.frees)) : std::string();
    Put(stdout, fmt::sprintf("  %9s  %s%s\n", Human(t.bytes), EscapeUnprintable(t.path), frees));
    sum = SaturatingAdd(sum, t.bytes);
    linked = linked || t.frees.has_value();
    paths.push_back(t.path);
  }
  if (!linked) return Human(sum);
  const int64_t frees = scan::FreesOfPaths(paths);
  if (frees == sum) return Human(sum);
  return fmt::sprintf("%s, frees %s", Human(sum), Human(frees));
}

}  // namespace

Status CmdClean(const std::vector<std::string>& args) {
  bool yes = false, dry_run = false, list = false;
  std::string id, older_than, min_size;
  FlagSet flags("clean");
  flags.Bool("yes", "don't ask for confirmation", &yes);
  flags.Bool("dry-run", "show what would be moved", &dry_run);
  flags.Bool("list", "print the id and path of every cleanable item of the last scan, for completion", &list);
  flags.String("id", "clean every item of this catalogue id in the last scan", &id);
  flags.String("older-than", "with --id: only items unchanged for this long (30d, 12w, 6m)", &older_than);
  flags.String("min-size", "with --id: only items at least this large (100MB, 1.5GB)", &min_size);
  std::vector<std::string> paths = flags.ParseOrExit(args);
  if (list) return ListCleanable();
  if (id.empty() && (!older_than.empty() || !min_size.empty()))
    return Fail("--older-than and --min-size choose among the items of an --id");
  if (id.empty() && paths.empty()) return Fail("usage: pellarund clean [--yes] [--dry-run] PATH...");
  // Both at once would leave unclear what the confirmation covers.
  if (!id.empty() && !paths.empty()) return Fail("give either paths or --id, not both");
  PEL_ASSIGN_OR_RETURN(const scan::Filter filter, ParseFilter(older_than, min_size));

  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession());
  if (!id.empty()) {
    PEL_ASSIGN_OR_RETURN(paths, PathsOfId(s, id, filter));
  }
  std::vector<clean::Target> targets;
  if (!paths.empty()) {
    PEL_ASSIGN_OR_RETURN(targets, s.Plan(paths));
  }
  if (targets.empty()) {
    Put(stdout, "Nothing old enough to move.\n");
    return Ok();
  }
  const std::string sum = MovedSize(targets);
  if (dry_run) {
    Put(stdout, fmt::sprintf("Would move %d items (%s) to quarantine.\n", targets.size(), sum));
    return Ok();
  }
  if (!yes && !Confirm(fmt::sprintf("Move %d items (%s) to quarantine?", targets.size(), sum))) return Ok();
  const app::CleanResult result = s.Clean(targets);
  for (const quarantine::Manifest& m : result.moved)
    Put(stdout, fmt::sprintf("moved  %s  (restore: pellarund restore %s)\n", EscapeUnprintable(m.original_path),
                             EscapeUnprintable(m.id)));
  for (size_t i = 0; i < result.failed.size(); ++i) {
    if (i == 5) {
      Put(stdout, fmt::sprintf("skipped %d more\n", result.failed.size() - 5));
      break;
    }
    Put(stdout, "skipped " + EscapeUnprintable(result.failed[i]) + "\n");
  }
  // A move frees nothing yet: the space comes back when the purge removes it.
  Put(stdout, fmt::sprintf("Moved %s to quarantine. The space comes back when it is purged in %d days.\n",
                           Human(result.bytes), 14));
  return Ok();
}

Status CmdList(const std::vector<std::string>&) {
  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession());
  const std::vector<quarantine::Manifest> items = s.Store().List();
  if (items.empty()) {
    Put(stdout, "Quarantine is empty.\n");
    return Ok();
  }
  const Instant now = Now();
  int64_t sum = 0;
  for (const quarantine::Manifest& m : items) {
    // An item without a readable time is kept until a purge of everything.
    std::string left = "age unknown";
    if (m.quarantined_at.Known()) {
      const Instant due(m.quarantined_at.unix_seconds + int64_t{14} * 24 * 3600, m.quarantined_at.nanos);
      left = fmt::sprintf("purge in %2dd", HoursBetween(now, due) / 24);
    }
    Put(stdout, fmt::sprintf("%-32s %9s  %-12s  %s\n", EscapeUnprintable(m.id), Human(m.bytes), left,
                             EscapeUnprintable(m.original_path)));
    sum = SaturatingAdd(sum, m.bytes);
  }
  Put(stdout, fmt::sprintf("%d items, %s.\n", items.size(), Human(sum)));
  return Ok();
}

Status CmdRestore(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("usage: pellarund restore ID... (see `pellarund quarantine`)");
  if (args.size() == 1 && args[0] == "--list") return ListRestorable();
  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession());
  std::vector<std::string> errors;
  for (const auto& restored : s.Store().Restore(args)) {
    if (!restored) {
      // One line per failure, whatever the names in it hold.
      errors.push_back(EscapeUnprintable(restored.error().message));
      continue;
    }
    Put(stdout, "restored " + EscapeUnprintable(restored->original_path) + "\n");
  }
  if (errors.empty()) return Ok();
  return Fail(Join(errors, "\n"));
}

Status CmdPurge(const std::vector<std::string>& args) {
  bool all = false, yes = false;
  FlagSet flags("purge");
  flags.Bool("all", "purge everything in quarantine now", &all);
  flags.Bool("yes", "don't ask for confirmation", &yes);
  flags.ParseOrExit(args);
  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession());
  if (!all) return Ok();
  const std::vector<quarantine::Manifest> items = s.Store().List();
  if (items.empty()) {
    Put(stdout, "Quarantine is empty.\n");
    return Ok();
  }
  if (!yes && !Confirm(fmt::sprintf("Permanently delete %d quarantined items? This can't be undone.", items.size())))
    return Ok();
  const quarantine::PurgeResult purged = s.Store().Purge(std::chrono::nanoseconds(0));
  Put(stdout, fmt::sprintf("Purged %d items (%s).\n", purged.count, Human(purged.bytes)));
  return AsStatus(purged.error);
}

}  // namespace pel::cli
