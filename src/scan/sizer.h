// Folder sizing: bytes on disk and the newest change of a tree, measured by
// parallel workers bounded by one counting semaphore that no task ever waits
// on. Large hard-linked files count once per measurement; links and mount
// points are never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/folder.h"
#include "platform/listing.h"
#include "scan/worker_pool.h"

namespace pel::scan {

// A file with more than one name, met by a measurement.
struct LinkedFile {
  platform::FileKey key;
  int64_t size = 0;    // allocated bytes
  uint32_t links = 0;  // names the file has on its volume
  uint32_t met = 0;    // of those, names inside the measured tree
};

// What bytes counted for a linked file met `met` times: a large one once, a
// small one once per name (see kLinkTrackedSize in sizer.cc).
int64_t CountedBytes(int64_t size, uint32_t met);

struct Measurement {
  int64_t bytes = 0;
  TimePoint newest = kNoTime;  // kNoTime when nothing had a time
  // What removing the tree gives back: bytes less what they counted for
  // files that also have a name outside the tree. Equal to bytes where the
  // file system does not count names (Windows).
  int64_t frees = 0;
  // Every file with more than one name, once; empty in the common case.
  std::vector<LinkedFile> linked;
  bool holds_keep_marker = false;  // a file named kKeepMarker lies somewhere in it
};

// Follows chosen folders of one measurement, so that a caller learns what it
// needs of a tree from the measurement's own listings instead of reading
// the tree a second time. Each watched folder has an id the watch hands
// out; the measured folder itself is kTop. Called from any task of the
// measurement, possibly from several at once.
class FolderWatch {
 public:
  static constexpr uint32_t kNone = 0;  // a folder nobody watches
  static constexpr uint32_t kTop = 1;   // the measured folder

  virtual ~FolderWatch() = default;
  // A watched folder was listed, straight after it was opened; complete is
  // false when the listing failed part-way (the measured folder's own
  // listing, when the caller gave it, counts as complete).
  virtual void Listed(uint32_t at, const platform::Folder& folder, const std::vector<platform::ListedEntry>& entries,
                      bool complete) = 0;
  // Then, for each sub-folder the measurement will enter: the id to watch
  // it by, or kNone.
  virtual uint32_t Watch(uint32_t at, const std::string& name) = 0;
};

// Semaphore capacity: the larger of 8 and 4 x the logical processors.
int SemaphoreCapacity(int logical_processors);

// The shared state of one run of measurements (a scan run, or one Size
// call): the semaphore that bounds all its worker tasks together, a small
// pool of reusable threads behind it, and the folder counters.
// Thread-safe: every method may be called from any task, including tasks
// started by spawn (nested spawning never deadlocks, since no task waits for
// a slot). The destructor waits until every task started through spawn has
// finished; the owner must not call spawn once it has begun.
class Sizer {
 public:
  // on_dir, when set, is called with the running folder count on every
  // 2,048th listed folder, from whichever task listed it.
  explicit Sizer(std::function<void(int64_t)> on_dir = {});
  ~Sizer();
  Sizer(const Sizer&) = delete;
  Sizer& operator=(const Sizer&) = delete;

  // Lists one folder (an open one only just opened, never read); a failed
  // listing counts once in skipped() and yields what was read before the
  // failure. Every call counts in dirs(). A folder that could not even be
  // opened counts the same and yields nothing.
  std::vector<platform::ListedEntry> List(const std::string& dir);
  std::vector<platform::ListedEntry> List(const platform::Folder& dir);
  std::vector<platform::ListedEntry> List(const Result<platform::Folder>& dir);

  // Counts in skipped() a part of a tree that a descent lost because it was
  // moved away meanwhile.
  void NoteUnreachable();

  // Bytes on disk and newest change of a file or folder tree; 0 and kNoTime
  // for a missing path or a link. Descends through folder descriptors on
  // an explicit stack, so any depth and path length work with bounded stack
  // and descriptors. Waits only for the tasks it started.
  Measurement size(const std::string& path);
  // The same for a folder already open (never read), whose own change time
  // is folder_mtime; listing, when given, is its listing read already.
  // watch, when given, is told of the folders it chooses as they are read.
  Measurement size(platform::Folder folder, TimePoint folder_mtime,
                   const std::vector<platform::ListedEntry>* listing = nullptr, FolderWatch* watch = nullptr);

  // Runs task on a pooled worker when a semaphore slot is free (counted in
  // wg, which is marked done when the task ends), else right away on the
  // calling task.
  void Spawn(WaitGroup& wg, std::function<void()> task);

  // Starts task(work) on a pooled worker when a semaphore slot is free
  // (counted in wg) and returns true. Otherwise returns false and leaves
  // work (a folder, say) with the caller, who then carries on with it on
  // its own loop, so that no call chain grows with the depth of a tree.
  template <class Work, class Task>
  bool Offer(WaitGroup& wg, Work& work, Task&& task);

  // A hint that offer would find a slot now; checked first, so that a busy
  // run builds no task per folder.
  bool SlotFree() const;

  // Folders a descent keeps open above its deepest (see FolderStack), chosen
  // so that all the descents of this sizer's workers fit the process's limit
  // on open descriptors.
  size_t FoldersKeptOpen() const;

  // Lets the worker threads end once no task runs (see WorkerPool::Retire):
  // for an owner whose remaining work is its own.
  void Retire();

  int64_t Skipped() const;
  int64_t Dirs() const;
  int Capacity() const;  // of the semaphore
  int Threads() const;   // worker threads started so far

 private:
  bool Post(WaitGroup& wg, std::function<void()>& task);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

template <class Work, class Task>
bool Sizer::Offer(WaitGroup& wg, Work& work, Task&& task) {
  if (!SlotFree()) return false;
  auto held = std::make_shared<Work>(std::move(work));
  std::function<void()> run = [held, task = std::forward<Task>(task)]() mutable { task(std::move(*held)); };
  if (Post(wg, run)) return true;
  work = std::move(*held);
  return false;
}

// Stand-alone measurement with a fresh sizer and no progress hook. Never
// fails: what cannot be read counts as nothing.
Measurement Size(const std::string& path);

}  // namespace pel::scan
