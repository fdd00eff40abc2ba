// Exclusive advisory locks on lock files: what keeps two writers of one
// state file, or two operations on one quarantined item, from interleaving,
// whether they run in one process or in several. Advisory: only code that
// takes the lock is kept out.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/fd.h"

namespace pel::platform {

// Held while the object lives. Every Acquire opens the file anew, so two
// threads of one process exclude each other as two processes do (flock on
// POSIX, LockFileEx on Windows; both bind the lock to the open file, not to
// the process). Not reentrant: a thread that acquires a lock it holds waits
// for ever. Move-only.
class FileLock {
 public:
  // Waits until the lock on path is free and takes it, creating the file
  // (0644) when missing. A transient lock file is removed when its lock is
  // released, so that per-item lock files do not pile up; a waiter that then
  // holds the removed file's lock takes the lock of the file now at path
  // instead. On a file system that has no locks the file is opened and
  // nothing is excluded.
  static Result<FileLock> Acquire(const std::string& path, bool transient = false);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  FileLock(Fd file, std::string path, bool transient)
      : file_(std::move(file)), path_(std::move(path)), transient_(transient) {}
  Fd file_;
  std::string path_;
  bool transient_ = false;
};

}  // namespace pel::platform
