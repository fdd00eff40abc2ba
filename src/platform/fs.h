// Plain file-system operations on whole paths. Folder listings live in
// listing.h; crash-safe writes, moves and removal in durable.h.
// Errors read like "lstat /a/b: no such file or directory" and carry an
// ErrorKind so callers can tell a missing path from a refused one. Paths may
// be of any length: what the system cannot take at once is reached piece by
// piece through folder descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/fd.h"

namespace pel::platform {

enum class FileType { Regular, Directory, Symlink, Other };

// Status of a path itself, never of what a link points to.
struct FileInfo {
  FileType type = FileType::Other;
  int64_t length = 0;     // bytes of content
  int64_t allocated = 0;  // bytes on disk
  TimePoint mtime = kNoTime;
  uint64_t device = 0;
  uint64_t inode = 0;
  // Names the file has; for a folder where the system counts them, 2 plus
  // its sub-folders (0 where unknown, 1 where the system does not count).
  uint64_t links = 0;
  // The mount it lies on, where the system tells (0 otherwise): two paths
  // on one mount can be renamed into each other.
  uint64_t mount_id = 0;
  // Its owner is the user the program runs as.
  bool owned_by_user = false;
  // A link that is never followed: a symbolic link, or a folder that is a
  // mount point (the system marks it as a mount's root, which also catches a
  // bind mount of the same device; where it cannot tell, its device differs
  // from its parent's).
  bool is_link = false;

  bool IsDir() const { return type == FileType::Directory; }
};

Result<FileInfo> Lstat(const std::string& path);

// The absolute path with every link in it resolved (the path the system
// itself reports as the working folder there). Fails when it does not exist.
Result<std::string> RealPath(const std::string& path);

// True when Lstat fails with ErrorKind::NotExist.
bool NotExist(const std::string& path);

Result<std::string> ReadFile(const std::string& path);

// A file read from start to end piece by piece, so that a file of any size
// is read with the memory of one piece. Move-only; the file is closed with
// it. Not thread-safe.
class FileReader {
 public:
  static Result<FileReader> Open(const std::string& path);

  // Reads up to size bytes into buffer; 0 at the end of the file.
  Result<size_t> Read(char* buffer, size_t size);

 private:
  FileReader(Fd file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  Fd file_;
  std::string path_;  // for messages
};

// Creates the folder and its missing parents with the given mode.
Status MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace pel::platform
