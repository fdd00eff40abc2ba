// Open folders: the one owner of a folder descriptor (a handle on Windows),
// and the stack of open folders a depth-first descent keeps. Sub-folders are
// opened by name relative to their parent, so neither depth nor path length
// ever matters, and a folder renamed meanwhile cannot redirect a descent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/fd.h"
#include "platform/listing.h"

namespace pel::platform {

// An open folder: its descriptor (a handle on Windows) and its identity.
// Move-only; the descriptor is closed on destruction or by Close(), after
// which the folder keeps its identity (key()) but cannot be used to open or
// list anything. Not thread-safe; distinct folders may be used on distinct
// threads.
class Folder {
 public:
  Folder() = default;
  // Takes over an open folder whose identity is key (for the platform's own
  // code).
  Folder(Fd fd, FileKey key) : fd_(std::move(fd)), key_(key) {}

  // Opens the folder at path, whatever its length. A last element that is a
  // link fails; links before it are followed, as in any path.
  static Result<Folder> Open(const std::string& path);

  // Opens the sub-folder name. Never follows a link and never enters a mount
  // point (bind mounts included). Errors name only the sub-folder's name.
  Result<Folder> Child(const std::string& name) const;
  // The same for a sub-folder a listing with status showed as listed: where
  // the system itself refuses links and mount points on the way, its
  // status is not read again and the listed identity is taken. (A folder
  // put in its place since keeps that identity until a step back up to it
  // finds the difference, as Parent does.)
  Result<Folder> ChildListed(const std::string& name, const FileKey& listed) const;

  // Reads the file name in this folder whole when it holds at most
  // max_bytes. Anything but a regular file (a fifo, a device, a folder)
  // fails without blocking. A link at name is followed where the system
  // opens relative names through links (POSIX), as a read by path would.
  Result<std::string> ReadFile(const std::string& name, int64_t max_bytes) const;

  // Opens the folder that holds this one and checks that it is the folder
  // expected names; fails when the tree was moved meanwhile.
  Result<Folder> Parent(const FileKey& expected) const;

  // A second owner of the same open folder (same identity, whatever was
  // renamed since), for another thread to open sub-folders through.
  Result<Folder> Duplicate() const;

  bool IsOpen() const { return fd_.Valid(); }
  void Close() { fd_.Close(); }
  // Device and inode (volume and file id on Windows) of the folder.
  const FileKey& Key() const { return key_; }
  const Fd& Descriptor() const { return fd_; }

 private:
  Fd fd_;
  FileKey key_;
};

// The folders of one depth-first descent, outermost first. The deepest one is
// always open; only keep_open more above it stay open, the others are closed
// and opened again through their child's parent link (checked by identity)
// when the descent comes back up. So a descent of any depth holds at most
// keep_open + 1 descriptors, and the cost of reopening falls only on trees
// deeper than that.
class FolderStack {
 public:
  explicit FolderStack(size_t keep_open) : keep_open_(keep_open) {}

  void Push(Folder folder);
  // The deepest folder, always open. The stack must not be empty.
  Folder& Top() { return folders_.back(); }
  // The folder at a depth (0 the outermost); open or closed.
  const Folder& At(size_t depth) const { return folders_[depth]; }
  // The shallowest depth that may be open: every folder above it is closed.
  size_t OpenFrom() const { return folders_.size() - std::min(folders_.size(), keep_open_ + 1); }
  // Drops the deepest folder; its parent becomes the open top again. Fails
  // (and empties the stack) when the parent can no longer be reached as the
  // same folder, because the tree was moved meanwhile.
  Status Pop();
  bool Empty() const { return folders_.empty(); }
  size_t Depth() const { return folders_.size(); }

 private:
  size_t keep_open_;
  std::vector<Folder> folders_;
};

// Folders above the deepest that a descent keeps open, so that all the
// descents a run may have going at once (tasks of this many workers, each
// perhaps with a nested descent) stay well within the process's limit on
// open descriptors. Between 0 and 8.
size_t FoldersKeptOpen(int workers);

}  // namespace pel::platform
