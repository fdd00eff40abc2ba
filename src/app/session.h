// The session every command opens: the data folder, the quarantine store on
// it and the loaded catalogue, plus the program's state files (last scan,
// scan history). A session never changes after it is opened; its methods
// may be called from any thread. Every write of a state file holds the data
// folder's lock (the store's LockDataFiles), so that writers in this
// process and in others never lose each other's changes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "catalog/entry.h"
#include "clean/plan.h"
#include "paths/glob.h"
#include "quarantine/store.h"
#include "scan/result.h"

namespace pel::app {

// One reported change of an item id since an earlier scan.
struct Growth {
  std::string id;
  std::string name;
  int64_t delta = 0;
  TimePoint since = kNoTime;
};

// The outcome of one batch of moves.
struct CleanResult {
  std::vector<quarantine::Manifest> moved;
  std::vector<std::string> failed;
  int64_t bytes = 0;
};

// Whether opening a session purges the items past their 14 days. Every
// command does; a listing read on every Tab press of the shells' completion
// must not delete anything, so it keeps them for the next command.
enum class AgedItems { Purge, Keep };

class Session {
 public:
  const std::string& DataDir() const { return data_dir_; }
  const quarantine::Store& Store() const { return store_; }
  const std::vector<catalog::Entry>& Entries() const { return entries_; }
  // The user's catalogue files that were left out, one text each.
  const std::vector<std::string>& CatalogProblems() const { return catalog_problems_; }
  // The state files in the data folder (for callers that watch them).
  std::string LastScanPath() const;
  std::string HistoryPath() const;

  // Scans the roots (the home folder when empty), saves the result as the
  // last scan and appends it to the history. The result is kept even when
  // saving or recording failed; then `error` is set. Folders matching the
  // ignore file's patterns or exclude are left alone; the ignore file's bad
  // lines become the result's first warnings.
  struct ScanOutcome {
    scan::Report result;
    std::optional<Error> error;
  };
  ScanOutcome Scan(const std::vector<std::string>& roots, scan::ProgressFn progress,
                   scan::DigestProgressFn digest_progress = {},

                   const std::vector<paths::Glob>& exclude = {}) const;

  // Writes last-scan.json through a temporary file, never half-written.
  Status Save(const scan::Report& result) const;

  // Takes the moved items out of the last scan, and measures again the
  // items that held one of them, in one step under the data folder's lock:
  // of two batches at once, neither loses the other's change.
  Status MarkCleaned(const std::vector<quarantine::Manifest>& moved) const;

  // The last scan; found is false when there is none yet.
  struct LastScanOutcome {
    scan::Report result;
    bool found = false;
  };
  // Where keep is given, only the items it accepts are kept.
  Result<LastScanOutcome> LastScan(const scan::ItemFilter& keep = {}) const;

  // Appends one history line per item id to history.jsonl.
  Status Record(const scan::Report& result) const;

  // What grew or shrank by at least 50 MiB since an earlier scan of the same
  // roots; empty when there is no suitable baseline. Never fails.
  std::vector<app::Growth> Growth(const scan::Report& result) const;

  // Requested paths -> move targets, against the last scan.
  Result<std::vector<clean::Target>> Plan(const std::vector<std::string>& paths) const;
  // Moves every target; failures are collected, never stop the batch. The
  // moved items then leave the last scan (markCleaned).
  CleanResult Clean(const std::vector<clean::Target>& targets) const;
  // clean, then purges exactly the moved items; the error is the purge's.
  struct DeleteOutcome {
    CleanResult result;
    std::optional<Error> error;
  };
  DeleteOutcome DeleteTargets(const std::vector<clean::Target>& targets) const;

 private:
  friend Result<Session> NewSession(std::FILE* notices, AgedItems aged);
  Session(std::string data_dir, std::vector<catalog::Entry> entries)
      : data_dir_(std::move(data_dir)), store_(data_dir_), entries_(std::move(entries)) {}
  // save, for a caller that holds the data folder's lock.
  Status SaveLocked(const scan::Report& result) const;
  // Removes temporary files that a write killed part-way left.
  void RemoveStaleTemps() const;

  std::string data_dir_;
  quarantine::Store store_;
  std::vector<catalog::Entry> entries_;
  std::vector<std::string> catalog_problems_;
};

// Opens a session: loads the catalogue, finds and creates the data folder,
// and, unless aged is Keep, purges quarantined items older than 14 days
// (reported on `notices`; a failed purge never fails the session).
Result<Session> NewSession(std::FILE* notices = stderr, AgedItems aged = AgedItems::Purge);

}  // namespace pel::app
