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
struct growth {
  std::string ID;
  std::string Name;
  int64_t Delta = 0;
  TimePoint Since = kNoTime;
};

// The outcome of one batch of moves.
struct cleanResult {
  std::vector<quarantine::Manifest> Moved;
  std::vector<std::string> Failed;
  int64_t Bytes = 0;
};

class session {
 public:
  const std::string& dataDir() const { return dataDir_; }
  const quarantine::Store& store() const { return store_; }
  const std::vector<catalog::Entry>& entries() const { return entries_; }
  // The user's catalogue files that were left out, one text each.
  const std::vector<std::string>& catalogProblems() const { return catalogProblems_; }
  // The state files in the data folder (for callers that watch them).
  std::string lastScanPath() const;
  std::string historyPath() const;

  // Scans the roots (the home folder when empty), saves the result as the
  // last scan and appends it to the history. The result is kept even when
  // saving or recording failed; then `error` is set. Folders matching the
  // ignore file's patterns or exclude are left alone; the ignore file's bad
  // lines become the result's first warnings.
  struct scanOutcome {
    scan::Result result;
    std::optional<Error> error;
  };
  scanOutcome scan(const std::vector<std::string>& roots, scan::ProgressFn progress,
                   scan::DigestProgressFn digest_progress = {},

                   const std::vector<paths::Glob>& exclude = {}) const;

  // Writes last-scan.json through a temporary file, never half-written.
  Status save(const scan::Result& result) const;

  // Takes the moved items out of the last scan, and measures again the
  // items that held one of them, in one step under the data folder's lock:
  // of two batches at once, neither loses the other's change.
  Status markCleaned(const std::vector<quarantine::Manifest>& moved) const;

  // The last scan; found is false when there is none yet.
  struct lastScanOutcome {
    scan::Result result;
    bool found = false;
  };
  // Where keep is given, only the items it accepts are kept.
  Result<lastScanOutcome> lastScan(const scan::ItemFilter& keep = {}) const;

  // Appends one history line per item id to history.jsonl.
  Status record(const scan::Result& result) const;

  // What grew or shrank by at least 50 MiB since an earlier scan of the same
  // roots; empty when there is no suitable baseline. Never fails.
  std::vector<app::growth> growth(const scan::Result& result) const;

  // Requested paths -> move targets, against the last scan.
  Result<std::vector<clean::Target>> plan(const std::vector<std::string>& paths) const;
  // Moves every target; failures are collected, never stop the batch. The
  // moved items then leave the last scan (markCleaned).
  cleanResult clean(const std::vector<clean::Target>& targets) const;
  // clean, then purges exactly the moved items; the error is the purge's.
  struct deleteOutcome {
    cleanResult result;
    std::optional<Error> error;
  };
  deleteOutcome deleteTargets(const std::vector<clean::Target>& targets) const;

 private:
  friend Result<session> newSession(std::FILE* notices);
  session(std::string data_dir, std::vector<catalog::Entry> entries)
      : dataDir_(std::move(data_dir)), store_(dataDir_), entries_(std::move(entries)) {}
  // save, for a caller that holds the data folder's lock.
  Status saveLocked(const scan::Result& result) const;
  // Removes temporary files that a write killed part-way left.
  void removeStaleTemps() const;

  std::string dataDir_;
  quarantine::Store store_;
  std::vector<catalog::Entry> entries_;
  std::vector<std::string> catalogProblems_;
};

// Opens a session: loads the catalogue, finds and creates the data folder,
// and purges quarantined items older than 14 days (reported on `notices`; a
// failed purge never fails the session).
Result<session> newSession(std::FILE* notices = stderr);

}  // namespace pel::app
