// Descriptor helpers shared by the POSIX platform files: the one owner of a
// file descriptor, and the status read every file needs (statx, with fstatat
// where a sandbox refuses statx).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/error.h"

namespace pel::platform {

// Owns one descriptor and closes it on every way out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who must close it.
  int take() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }
  // Closes now, so that a failing close is seen (it can report a lost write).
  int closeNow() {
    const int f = fd_;
    fd_ = -1;
    return ::close(f);
  }

 private:
  int fd_ = -1;
};

// What a status read gives.
struct StatusOf {
  unsigned mode = 0;
  uint32_t uid = 0;
  int64_t length = 0;
  uint64_t blocks = 0;
  int64_t mtime_ns = 0;
  uint64_t ino = 0;
  uint64_t dev = 0;
  uint64_t mount_id = 0;  // the mount it lies on; 0 where the system does not tell
  // The root of a mount, bind mounts on the same device included. Only when
  // the system tells (mount_root_known); else callers compare devices.
  bool mount_root = false;
  bool mount_root_known = false;
};

// Status of name relative to dirfd, never following a last-element link (an
// empty name with AT_EMPTY_PATH in extra_flags: the descriptor itself).
// Returns 0, or -1 with errno set.
int StatAt(int dirfd, const char* name, StatusOf& out, int extra_flags = 0);

// Opens the folder at path, of any length, with flags added to O_DIRECTORY |
// O_CLOEXEC. A path the system cannot take at once (PATH_MAX) is opened piece
// by piece, each piece relative to the folder before it; links in the pieces
// are followed as in any path, and flags apply to the last element.
Result<Fd> OpenDirPath(const std::string& path, int flags);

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
