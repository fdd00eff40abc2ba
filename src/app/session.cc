#include "app/session.h"

#include <fmt/printf.h>

#include <exception>
#include <random>
#include <unordered_set>

#include "app/ignore.h"
#include "base/human.h"
#include "base/strings.h"
#include "catalog/catalog.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/listing.h"
#include "platform/lock.h"
#include "platform/system.h"
#include "scan/duplicates.h"
#include "scan/run.h"
#include "scan/sizer.h"

namespace pel::app {

namespace {

constexpr auto kQuarantineDays = std::chrono::hours(24 * 14);
constexpr const char* kLastScanName = "last-scan.json";
// The last scan's temporary files: this, then a random suffix per write.
constexpr std::string_view kLastScanTemp = "last-scan.json.tmp";

std::string UniqueSuffix() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}", random(), random());
}

}  // namespace

Result<Session> NewSession(std::FILE* notices, AgedItems aged) {
  PEL_ASSIGN_OR_RETURN(catalog::Catalog loaded,
                       catalog::LoadWithUserFiles(catalog::BuiltinFolder(), catalog::UserCatalogDir()));
  for (const std::string& problem : loaded.problems)
    std::fputs(("catalogue file skipped: " + EscapeUnprintableLines(problem) + "\n").c_str(), notices);
  PEL_ASSIGN_OR_RETURN(std::string data_dir, paths::DataDir());
  PEL_TRY(platform::MakeDirs(data_dir, 0755));
  Session s(std::move(data_dir), std::move(loaded.entries));
  s.catalog_problems_ = std::move(loaded.problems);
  s.RemoveStaleTemps();
  if (aged == AgedItems::Keep) return s;
  quarantine::PurgeResult purged;
  try {
    purged = s.store_.Purge(kQuarantineDays);
  } catch (const std::exception& e) {
    // Nothing the automatic purge meets may stop the command; it reports.
    purged.error = Error{std::string("stopped: ") + e.what()};
  }
  if (purged.count > 0)
    std::fputs(fmt::sprintf("Purged %d quarantined items older than 14 days (%s).\n", purged.count, Human(purged.bytes))
                   .c_str(),
               notices);
  if (purged.error) std::fputs(("purge: " + EscapeUnprintableLines(purged.error->message) + "\n").c_str(), notices);
  return s;
}

Session::ScanOutcome Session::Scan(const std::vector<std::string>& roots, scan::ProgressFn progress,
                                   scan::DigestProgressFn digest_progress,

                                   const std::vector<paths::Glob>& exclude) const {
  auto home = paths::HomeDir();
  if (!home) return {scan::Report{}, home.error()};
  scan::Options options;
  options.defs = entries_;
  // Roots are made absolute so that items carry paths a later clean, run
  // from any folder, finds again.
  std::vector<std::string> absolute_roots;
  for (const std::string& root : roots) {
    // An empty root names no folder: it is reported like any unreadable
    // root rather than taken for the working folder.
    if (root.empty()) {
      absolute_roots.push_back(root);
      continue;
    }
    auto absolute = paths::Absolute(root);
    if (!absolute) return {scan::Report{}, absolute.error()};
    absolute_roots.push_back(std::move(*absolute));
  }
  options.roots = absolute_roots.empty() ? std::vector<std::string>{*home} : std::move(absolute_roots);
  options.skip = {paths::JoinPath(*home, "Library"), data_dir_};
  options.own = store_.Roots();
  options.own.push_back(data_dir_);
  for (const std::string& root : options.own) options.skip.push_back(root);
  for (std::string& folder : platform::SystemFolders()) options.skip.push_back(std::move(folder));
  options.envs = envs::Find();
  options.progress = std::move(progress);
  options.digest_progress = std::move(digest_progress);
  IgnoreList ignored;
  if (auto ignore_file = IgnoreFilePath()) ignored = ReadIgnoreFile(*ignore_file, *home);
  options.exclude = exclude;
  for (paths::Glob& glob : ignored.patterns) options.exclude.push_back(std::move(glob));
  ScanOutcome outcome{scan::Run(options), std::nullopt};
  outcome.result.warnings.insert(outcome.result.warnings.begin(), ignored.problems.begin(), ignored.problems.end());
  if (Status saved = Save(outcome.result); !saved) {
    outcome.error = saved.error();
    return outcome;
  }
  if (Status recorded = Record(outcome.result); !recorded) outcome.error = recorded.error();
  return outcome;
}

std::string Session::LastScanPath() const { return paths::JoinPath(data_dir_, kLastScanName); }

std::string Session::HistoryPath() const { return paths::JoinPath(data_dir_, "history.jsonl"); }

Status Session::Save(const scan::Report& result) const {
  PEL_ASSIGN_OR_RETURN(const platform::FileLock lock, store_.LockDataFiles());
  return SaveLocked(result);
}

Status Session::SaveLocked(const scan::Report& result) const {
  // Written as it is made: a large result is never held twice.
  return platform::WriteFileDurable(
      LastScanPath(), [&](const platform::WritePiece& write) { return scan::WriteJson(result, false, write); },
      LastScanPath() + ".tmp." + UniqueSuffix());
}

void Session::RemoveStaleTemps() const {
  // Under the lock no write is under way: every temporary file left is one
  // whose writer was stopped.
  auto lock = store_.LockDataFiles();
  if (!lock) return;
  auto names = platform::ListDir(data_dir_, platform::ListDetail::Names).Complete();
  if (!names) return;
  for (const platform::ListedEntry& entry : *names)
    if (entry.type == platform::FileType::Regular && entry.name.starts_with(kLastScanTemp))
      platform::RemoveFile(paths::JoinPath(data_dir_, entry.name));
}

Status Session::MarkCleaned(const std::vector<quarantine::Manifest>& moved) const {
  if (moved.empty()) return Ok();
  PEL_ASSIGN_OR_RETURN(const platform::FileLock lock, store_.LockDataFiles());
  PEL_ASSIGN_OR_RETURN(LastScanOutcome last, LastScan());
  if (!last.found) return Ok();
  std::unordered_set<std::string> gone;
  for (const quarantine::Manifest& m : moved) gone.insert(m.original_path);
  std::vector<scan::Item> kept;
  for (scan::Item& item : last.result.items) {
    if (gone.contains(item.path)) continue;
    for (const quarantine::Manifest& m : moved) {
      if (!paths::Within(m.original_path, item.path)) continue;
      const scan::Measurement now = scan::Size(item.path);
      item.bytes = now.bytes;
      item.frees = now.frees != now.bytes ? std::optional(now.frees) : std::nullopt;
      item.last_used = now.newest;
      break;
    }
    kept.push_back(std::move(item));
  }
  last.result.items = std::move(kept);
  // Files shared between items were counted for all of them together; what
  // is left is summed item by item instead.
  last.result.cleanable_frees.reset();
  scan::ForgetCopies(last.result.duplicates, [&](const std::string& path) {
    for (const quarantine::Manifest& m : moved)
      if (paths::Within(path, m.original_path)) return true;
    return false;
  });
  return SaveLocked(last.result);
}

Result<Session::LastScanOutcome> Session::LastScan(const scan::ItemFilter& keep) const {
  auto file = platform::FileReader::Open(LastScanPath());
  if (!file) {
    if (file.error().kind == ErrorKind::NotExist) return LastScanOutcome{};
    return std::unexpected(file.error());
  }
  // Read as it streams in: the text is never held whole.
  auto result = scan::FromJsonSource([&](char* buffer, size_t size) { return file->Read(buffer, size); }, keep);
  if (!result) return Fail("last scan is unreadable, scan again: " + result.error().message);
  return LastScanOutcome{std::move(*result), true};
}

Result<std::vector<clean::Target>> Session::Plan(const std::vector<std::string>& paths) const {
  // Only the asked items are held, however many the last scan lists.
  PEL_ASSIGN_OR_RETURN(LastScanOutcome last, LastScan(clean::ItemsAskedFor(paths)));
  if (!last.found) return Fail("no scan yet; scan first");
  return clean::Plan(entries_, paths, Now(), last.result);
}

CleanResult Session::Clean(const std::vector<clean::Target>& targets) const {
  CleanResult result;
  for (const clean::Target& target : targets) {
    auto moved = store_.Move(target.path, target.definition_id, target.bytes);
    if (!moved) {
      result.failed.push_back(moved.error().message);
      continue;
    }
    result.moved.push_back(std::move(*moved));
    result.bytes = SaturatingAdd(result.bytes, target.bytes);
  }
  // Every front end sees the same last scan after a move. A failure here
  // loses nothing: the moves stand, and the next scan rewrites the file.
  (void)MarkCleaned(result.moved);
  return result;
}

Session::DeleteOutcome Session::DeleteTargets(const std::vector<clean::Target>& targets) const {
  DeleteOutcome outcome{Clean(targets), std::nullopt};
  std::vector<std::string> ids;
  for (const quarantine::Manifest& m : outcome.result.moved) ids.push_back(m.id);
  outcome.error = store_.PurgeIDs(ids).error;
  return outcome;
}

}  // namespace pel::app
