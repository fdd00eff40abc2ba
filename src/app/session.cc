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

std::string uniqueSuffix() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}", random(), random());
}

}  // namespace

Result<session> newSession(std::FILE* notices) {
  PEL_ASSIGN_OR_RETURN(catalog::Catalog loaded,
                       catalog::LoadWithUserFiles(catalog::BuiltinFolder(), catalog::UserCatalogDir()));
  for (const std::string& problem : loaded.problems)
    std::fputs(("catalogue file skipped: " + EscapeUnprintableLines(problem) + "\n").c_str(), notices);
  PEL_ASSIGN_OR_RETURN(std::string data_dir, paths::DataDir());
  PEL_TRY(platform::MakeDirs(data_dir, 0755));
  session s(std::move(data_dir), std::move(loaded.entries));
  s.catalogProblems_ = std::move(loaded.problems);
  s.removeStaleTemps();
  quarantine::PurgeResult purged;
  try {
    purged = s.store_.Purge(kQuarantineDays);
  } catch (const std::exception& e) {
    // Nothing the automatic purge meets may stop the command; it reports.
    purged.error = Error{std::string("stopped: ") + e.what()};
  }
  if (purged.Count > 0)
    std::fputs(fmt::sprintf("Purged %d quarantined items older than 14 days (%s).\n", purged.Count, human(purged.Bytes))
                   .c_str(),
               notices);
  if (purged.error) std::fputs(("purge: " + EscapeUnprintableLines(purged.error->message) + "\n").c_str(), notices);
  return s;
}

session::scanOutcome session::scan(const std::vector<std::string>& roots, scan::ProgressFn progress,
                                   scan::DigestProgressFn digest_progress,

                                   const std::vector<paths::Glob>& exclude) const {
  auto home = paths::HomeDir();
  if (!home) return {scan::Result{}, home.error()};
  scan::Options options;
  options.Defs = entries_;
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
    if (!absolute) return {scan::Result{}, absolute.error()};
    absolute_roots.push_back(std::move(*absolute));
  }
  options.Roots = absolute_roots.empty() ? std::vector<std::string>{*home} : std::move(absolute_roots);
  options.Skip = {paths::JoinPath(*home, "Library"), dataDir_};
  options.Own = store_.Roots();
  options.Own.push_back(dataDir_);
  for (const std::string& root : options.Own) options.Skip.push_back(root);
  for (std::string& folder : platform::SystemFolders()) options.Skip.push_back(std::move(folder));
  options.Envs = envs::Find();
  options.Progress = std::move(progress);
  options.DigestProgress = std::move(digest_progress);
  ignoreList ignored;
  if (auto ignore_file = IgnoreFilePath()) ignored = ReadIgnoreFile(*ignore_file, *home);
  options.Exclude = exclude;
  for (paths::Glob& glob : ignored.Patterns) options.Exclude.push_back(std::move(glob));
  scanOutcome outcome{scan::Run(options), std::nullopt};
  outcome.result.Warnings.insert(outcome.result.Warnings.begin(), ignored.Problems.begin(), ignored.Problems.end());
  if (Status saved = save(outcome.result); !saved) {
    outcome.error = saved.error();
    return outcome;
  }
  if (Status recorded = record(outcome.result); !recorded) outcome.error = recorded.error();
  return outcome;
}

std::string session::lastScanPath() const { return paths::JoinPath(dataDir_, kLastScanName); }

std::string session::historyPath() const { return paths::JoinPath(dataDir_, "history.jsonl"); }

Status session::save(const scan::Result& result) const {
  PEL_ASSIGN_OR_RETURN(const platform::FileLock lock, store_.LockDataFiles());
  return saveLocked(result);
}

Status session::saveLocked(const scan::Result& result) const {
  // Written as it is made: a large result is never held twice.
  return platform::WriteFileDurable(
      lastScanPath(), [&](const platform::WritePiece& write) { return scan::WriteJson(result, false, write); },
      lastScanPath() + ".tmp." + uniqueSuffix());
}

void session::removeStaleTemps() const {
  // Under the lock no write is under way: every temporary file left is one
  // whose writer was stopped.
  auto lock = store_.LockDataFiles();
  if (!lock) return;
  auto names = platform::ListDir(dataDir_, platform::ListDetail::Names).Complete();
  if (!names) return;
  for (const platform::ListedEntry& entry : *names)
    if (entry.type == platform::FileType::Regular && entry.name.starts_with(kLastScanTemp))
      platform::RemoveFile(paths::JoinPath(dataDir_, entry.name));
}

Status session::markCleaned(const std::vector<quarantine::Manifest>& moved) const {
  if (moved.empty()) return Ok();
  PEL_ASSIGN_OR_RETURN(const platform::FileLock lock, store_.LockDataFiles());
  PEL_ASSIGN_OR_RETURN(lastScanOutcome last, lastScan());
  if (!last.found) return Ok();
  std::unordered_set<std::string> gone;
  for (const quarantine::Manifest& m : moved) gone.insert(m.OriginalPath);
  std::vector<scan::Item> kept;
  for (scan::Item& item : last.result.Items) {
    if (gone.contains(item.Path)) continue;
    for (const quarantine::Manifest& m : moved) {
      if (!paths::Within(m.OriginalPath, item.Path)) continue;
      const scan::Measurement now = scan::Size(item.Path);
      item.Bytes = now.bytes;
      item.Frees = now.frees != now.bytes ? std::optional(now.frees) : std::nullopt;
      item.LastUsed = now.newest;
      break;
    }
    kept.push_back(std::move(item));
  }
  last.result.Items = std::move(kept);
  // Files shared between items were counted for all of them together; what
  // is left is summed item by item instead.
  last.result.CleanableFrees.reset();
  scan::ForgetCopies(last.result.Duplicates, [&](const std::string& path) {
    for (const quarantine::Manifest& m : moved)
      if (paths::Within(path, m.OriginalPath)) return true;
    return false;
  });
  return saveLocked(last.result);
}

Result<session::lastScanOutcome> session::lastScan(const scan::ItemFilter& keep) const {
  auto file = platform::FileReader::Open(lastScanPath());
  if (!file) {
    if (file.error().kind == ErrorKind::NotExist) return lastScanOutcome{};
    return std::unexpected(file.error());
  }
  // Read as it streams in: the text is never held whole.
  auto result = scan::FromJsonSource([&](char* buffer, size_t size) { return file->Read(buffer, size); }, keep);
  if (!result) return Fail("last scan is unreadable, scan again: " + result.error().message);
  return lastScanOutcome{std::move(*result), true};
}

Result<std::vector<clean::Target>> session::plan(const std::vector<std::string>& paths) const {
  // Only the asked items are held, however many the last scan lists.
  PEL_ASSIGN_OR_RETURN(lastScanOutcome last, lastScan(clean::ItemsAskedFor(paths)));
  if (!last.found) return Fail("no scan yet; scan first");
  return clean::Plan(entries_, paths, Now(), last.result);
}

cleanResult session::clean(const std::vector<clean::Target>& targets) const {
  cleanResult result;
  for (const clean::Target& target : targets) {
    auto moved = store_.Move(target.Path, target.DefinitionID, target.Bytes);
    if (!moved) {
      result.Failed.push_back(moved.error().message);
      continue;
    }
    result.Moved.push_back(std::move(*moved));
    result.Bytes = SaturatingAdd(result.Bytes, target.Bytes);
  }
  // Every front end sees the same last scan after a move. A failure here
  // loses nothing: the moves stand, and the next scan rewrites the file.
  (void)markCleaned(result.Moved);
  return result;
}

session::deleteOutcome session::deleteTargets(const std::vector<clean::Target>& targets) const {
  deleteOutcome outcome{clean(targets), std::nullopt};
  std::vector<std::string> ids;
  for (const quarantine::Manifest& m : outcome.result.Moved) ids.push_back(m.ID);
  outcome.error = store_.PurgeIDs(ids).error;
  return outcome;
}

}  // namespace pel::app
