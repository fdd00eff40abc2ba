// The folder listing: one open folder, getdents64 into pooled 64 KiB buffers,
// and, where asked for, a descriptor-relative statx per entry (never a
// whole-path stat per file). The one way every module lists a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/fs.h"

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

// What a listing reads of each entry. Names (and kinds) come with the
// folder's records; the status costs one status read per entry.
enum class ListDetail {
  Names,   // name and type; link marks only symbolic links
  Status,  // everything below, mount points among the links
};

struct ListedEntry {
  std::string name;
  FileType type = FileType::Other;  // of the entry itself, links not followed
  bool link = false;                // a symbolic link, or (Status) a folder that is a mount point
  int64_t size = 0;                 // (Status) allocated bytes on disk
  TimePoint mtime = kNoTime;        // (Status)
  FileKey key;                      // (Status)
  // (Status) Names the file has on its volume; 0 where the listing does not
  // tell (Windows), so nothing can be said about links elsewhere.
  uint32_t links = 0;
  // (Status) A folder whose link count shows it holds no sub-folders: a
  // hint for sharing out work, never trusted for what is read. False where
  // the file system does not count sub-folders in the link count.
  bool leaf = false;

  bool IsDir() const { return type == FileType::Directory; }
};

// One folder's entries (without "." and ".."), in the order the file system
// gives them. error is set when the folder could not be opened (no entries)
// or the listing failed part-way (entries holds what was read before).
struct Listing {
  std::vector<ListedEntry> entries;
  std::optional<Error> error;

  // The entries when the listing is complete, else its error.
  Result<std::vector<ListedEntry>> Complete() &&;
};

class Folder;

// Lists one folder without following links: a folder path that is itself a
// symbolic link fails; a path of any length is opened. An entry that
// vanishes between the listing and its status read is left out without an
// error. Safe on any thread; the read buffers come from a process-wide pool
// and go back on every way out.
Listing ListDir(const std::string& dir, ListDetail detail = ListDetail::Status);

// The same for an open folder, from its first entry whatever was read
// before (errors then name only the entry). A folder just opened and never
// read may be listed with rewind false, which saves a seek.
Listing ListDir(const Folder& dir, ListDetail detail = ListDetail::Status, bool rewind = true);

}  // namespace pel::platform
