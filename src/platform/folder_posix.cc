#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/errors_posix.h"
#include "platform/fd_posix.h"
#include "platform/folder.h"

namespace pel::platform {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Wraps an open descriptor whose status was read, or fails with err.
Result<Folder> Adopt(Fd fd, const std::string& name) {
  StatusOf st;
  if (StatAt(fd.get(), "", st, AT_EMPTY_PATH) != 0) return std::unexpected(ErrnoError("stat", name, errno));
  const FileKey key{st.dev, st.ino};
  return Folder(std::move(fd), key);
}

}  // namespace

Result<Folder> Folder::Open(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(Fd fd, OpenDirPath(path, O_RDONLY | O_NOFOLLOW));
  return Adopt(std::move(fd), path);
}

Result<Folder> Folder::Child(const std::string& name) const {
  Fd fd{openat(fd_.get(), name.c_str(), kOpenFlags | O_NOFOLLOW)};
  if (!fd.Valid()) return std::unexpected(ErrnoError("open", name, errno));
  StatusOf st;
  if (StatAt(fd.get(), "", st, AT_EMPTY_PATH) != 0) return std::unexpected(ErrnoError("stat", name, errno));
  // Checked on the open folder: a mount laid on the name after it was
  // listed is caught here.
  if (st.dev != key_.vol || st.mount_root) return Fail(name + ": a file system is mounted there");
  return Folder(std::move(fd), FileKey{st.dev, st.ino});
}

Result<Folder> Folder::ChildListed(const std::string& name, const FileKey& listed) const {
  // Kernels before 5.6, and sandboxes that filter it, lack openat2.
  static std::atomic<bool> unsupported{false};
  if (listed.id == 0 || listed.vol != key_.vol || unsupported.load(std::memory_order_relaxed)) return Child(name);
  open_how how{};
  how.flags = kOpenFlags | O_NOFOLLOW;
  how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  Fd fd;
  for (;;) {
    fd = Fd{static_cast<int>(syscall(SYS_openat2, fd_.get(), name.c_str(), &how, sizeof how))};
    if (fd.Valid() || errno != EAGAIN) break;
  }
  if (!fd.Valid()) {
    if (errno == ENOSYS || errno == EPERM) {
      unsupported.store(true, std::memory_order_relaxed);
      return Child(name);
    }
    // Refused for lying on another mount: a mount laid on the name.
    if (errno == EXDEV) return Fail(name + ": a file system is mounted there");
    return std::unexpected(ErrnoError("open", name, errno));
  }
  return Folder(std::move(fd), listed);
}

Result<std::string> Folder::ReadFile(const std::string& name, int64_t max_bytes) const {
  Fd file{openat(fd_.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!file.Valid()) return std::unexpected(ErrnoError("open", name, errno));
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return std::unexpected(ErrnoError("stat", name, errno));
  if (!S_ISREG(st.st_mode)) return Fail("read " + name + ": not a regular file");
  if (st.st_size > max_bytes) return Fail("read " + name + ": larger than " + std::to_string(max_bytes) + " bytes");
  return ReadAll(file.get(), name, max_bytes);
}

Result<Folder> Folder::Parent(const FileKey& expected) const {
  Fd fd{openat(fd_.get(), "..", kOpenFlags)};
  if (!fd.Valid()) return std::unexpected(ErrnoError("open", "..", errno));
  PEL_ASSIGN_OR_RETURN(Folder parent, Adopt(std::move(fd), ".."));
  if (!(parent.Key() == expected)) return Fail("the folder was moved while it was read");
  return parent;
}

Result<Folder> Folder::Duplicate() const {
  Fd fd{fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0)};
  if (!fd.Valid()) return std::unexpected(ErrnoError("dup", errno));
  return Folder(std::move(fd), key_);
}

size_t FoldersKeptOpen(int workers) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 8;
  // Each worker may run a descent with a nested one (a walk sizing what it
  // found), each holding kept + 1 folders and one more being opened; half
  // the limit is left to everything else.
  const long per_worker = static_cast<long>(limit.rlim_cur / 2) / std::max(workers, 1) / 2 - 2;
  return static_cast<size_t>(std::clamp(per_worker, 0L, 8L));
}

}  // namespace pel::platform
