#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors_posix.h"
#include "platform/lock.h"

namespace pel::platform {

Result<FileLock> FileLock::Acquire(const std::string& path, bool transient) {
  for (;;) {
    Fd file{open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)};
    if (!file.Valid()) return std::unexpected(ErrnoError("open", path, errno));
    int locked;
    do locked = flock(file.get(), LOCK_EX);
    while (locked != 0 && errno == EINTR);
    // A file system without locks (some network shares) cannot exclude
    // anyone; the program still works there, as it did before it locked.
    if (locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS))
      return FileLock(std::move(file), path, false);
    if (locked != 0) return std::unexpected(ErrnoError("lock", path, errno));
    if (!transient) return FileLock(std::move(file), path, false);
    // The holder before us may have removed the file (and another process
    // made a new one) while we waited: only the file at path counts.
    struct stat held {
    }, named{};
    if (fstat(file.get(), &held) != 0) return std::unexpected(ErrnoError("fstat", path, errno));
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      return FileLock(std::move(file), path, true);
  }
}

FileLock::~FileLock() {
  if (!file_.Valid()) return;
  // Removed while still held: a waiter that gets the lock afterwards sees
  // that its file is gone and takes the next one.
  if (transient_) unlink(path_.c_str());
  file_.Close();
}

}  // namespace pel::platform
