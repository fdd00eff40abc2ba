// Fast folder listing for sizing and walking: one open folder descriptor,
// getdents64 into pooled 64 KiB buffers, and a descriptor-relative statx per
// entry (never a whole-path stat per file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace pel::platform {

// Identity of a file for hard-link counting: device and inode (volume and
// file id on Windows). id 0 means none.
struct FileKey {
  uint64_t vol = 0;
  uint64_t id = 0;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  size_t operator()(const FileKey& k) const noexcept { return k.id * 0x9E3779B97F4A7C15ull ^ k.vol; }
};

struct ListedEntry {
  std::string name;
  bool isDir = false;  // also when it is a link
  bool link = false;   // a symbolic link, or a folder on another device (a mount point)
  int64_t size = 0;    // allocated bytes on disk
  TimePoint mtime = kNoTime;
  FileKey key;
};

// One folder's records (without "." and ".."), in the order the file system
// gives them. error is set when the folder could not be opened (no records)
// or the listing failed part-way (entries holds what was read before).
struct Listing {
  std::vector<ListedEntry> entries;
  std::optional<Error> error;
};

class Folder;

// Lists one folder without following links: a folder path that is itself a
// symbolic link fails; a path of any length is opened. A record that
// vanishes between the listing and its status read is left out without an
// error. Safe on any thread; the 64 KiB read buffers come from a
// process-wide pool and go back on every way out.
Listing readDir(const std::string& dir);

// The same for an open folder (errors then name only the entry).
Listing readDir(const Folder& dir);

}  // namespace pel::platform
