// Descriptor helpers shared by the POSIX platform files: the status read
// every file needs (statx, with fstatat where a sandbox refuses statx) and
// the opening of paths of any length.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/error.h"
#include "platform/fd.h"

namespace pel::platform {

// What a status read gives.
struct StatusOf {
  unsigned mode = 0;
  uint32_t uid = 0;
  int64_t length = 0;
  uint64_t blocks = 0;
  int64_t mtime_ns = 0;
  uint64_t ino = 0;
  uint64_t dev = 0;
  uint64_t nlink = 0;
  uint64_t mount_id = 0;  // the mount it lies on; 0 where the system does not tell
  // The root of a mount, bind mounts on the same device included. Only when
  // the system tells (mount_root_known); else callers compare devices.
  bool mount_root = false;
  bool mount_root_known = false;
};

// Status of name relative to dirfd, never following a last-element link (an
// empty name with AT_EMPTY_PATH in extra_flags: the descriptor itself).
// mask names the fields needed (statx's STATX_* bits); with fstatat, where a
// sandbox refuses statx, every field is filled. Returns 0, or -1 with errno
// set.
constexpr unsigned kStatAll = STATX_BASIC_STATS | STATX_MNT_ID;
int StatAt(int dirfd, const char* name, StatusOf& out, int extra_flags = 0, unsigned mask = kStatAll);

// Opens the folder at path, of any length, with flags added to O_DIRECTORY |
// O_CLOEXEC. A path the system cannot take at once (PATH_MAX) is opened piece
// by piece, each piece relative to the folder before it; links in the pieces
// are followed as in any path, and flags apply to the last element.
Result<Fd> OpenDirPath(const std::string& path, int flags);

// The folder that holds path and path's last element, from the text alone
// (repeated and trailing "/" ignored): "/a/b" gives "/a" and "b", "/a" gives
// "/" and "a", "a" gives "." and "a", "/" gives "/" and "".
struct PathSplit {
  std::string parent;
  std::string name;
};
PathSplit SplitPath(const std::string& path);
inline std::string ParentOf(const std::string& path) { return SplitPath(path).parent; }

// A path made ready for the *at calls: for a path the system takes at once,
// dir is AT_FDCWD and name the whole path (no call is made); for a longer
// one, dir is its parent folder (opened with O_PATH) and name its last
// element. Errors read "op path: reason".
struct PathAt {
  Fd parent;
  int dir = AT_FDCWD;
  std::string name;
};
Result<PathAt> ResolveAt(const std::string& path, const char* op);

}  // namespace pel::platform
