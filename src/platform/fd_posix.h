// Descriptor helpers shared by the POSIX platform files: the one owner of a
// file descriptor, and the status read every file needs (statx, with fstatat
// where a sandbox refuses statx).
#pragma once

#include <unistd.h>

#include <cstdint>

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
  // Closes now, so that a failing close is seen (it can report a lost write).
  int release() {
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
  // The root of a mount, bind mounts on the same device included. Only when
  // the system tells (mount_root_known); else callers compare devices.
  bool mount_root = false;
  bool mount_root_known = false;
};

// Status of name relative to dirfd, never following a last-element link (an
// empty name with AT_EMPTY_PATH in extra_flags: the descriptor itself).
// Returns 0, or -1 with errno set.
int StatAt(int dirfd, const char* name, StatusOf& out, int extra_flags = 0);

}  // namespace pel::platform
