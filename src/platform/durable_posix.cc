#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/durable.h"
#include "platform/errors_posix.h"
#include "platform/fd_posix.h"

namespace pel::platform {

namespace {

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::unexpected<Error> errnoFail(const std::string& op, const std::string& path, int err) {
  return std::unexpected(ErrnoError(op, path, err));
}

}  // namespace

Status SyncDir(const std::string& dir) {
  Fd d{open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.get() < 0) return errnoFail("open", dir, errno);
  // Some file systems cannot sync a folder; there is nothing more to do then.
  if (fsync(d.get()) != 0 && errno != EINVAL && errno != EROFS) return errnoFail("sync", dir, errno);
  return Ok();
}

Status WriteFileDurable(const std::string& path, const std::string& data) {
  const std::string temp = path + ".tmp";
  auto written = [&]() -> Status {
    Fd file{open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (file.get() < 0) return errnoFail("open", temp, errno);
    PEL_TRY(WriteAll(file.get(), temp, data));
    if (fsync(file.get()) != 0) return errnoFail("sync", temp, errno);
    if (file.release() != 0) return errnoFail("close", temp, errno);
    if (rename(temp.c_str(), path.c_str()) != 0) return errnoFail("rename", temp, errno);
    return Ok();
  }();
  if (!written) {
    unlink(temp.c_str());
    return written;
  }
  return SyncDir(parentOf(path));
}

Status AppendLineDurable(const std::string& path, const std::string& line) {
  Fd file{open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (file.get() < 0) return errnoFail("open", path, errno);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return errnoFail("stat", path, errno);
  std::string text = line + "\n";
  if (st.st_size > 0) {
    char last = '\n';
    if (pread(file.get(), &last, 1, st.st_size - 1) != 1) return errnoFail("read", path, errno);
    if (last != '\n') text.insert(0, "\n");
  }
  PEL_TRY(WriteAll(file.get(), path, text));
  if (fsync(file.get()) != 0) return errnoFail("sync", path, errno);
  if (file.release() != 0) return errnoFail("close", path, errno);
  if (st.st_size == 0) return SyncDir(parentOf(path));
  return Ok();
}

Status MakeDir(const std::string& path, unsigned mode) {
  if (mkdir(path.c_str(), mode) != 0) return errnoFail("mkdir", path, errno);
  return Ok();
}

namespace {

// For file systems without RENAME_NOREPLACE.
Status renameNoReplaceFallback(const std::string& from, const std::string& to) {
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return errnoFail("rename", from + " " + to, errno);
  if (!S_ISDIR(st.st_mode)) {
    // link() refuses an existing name atomically; the source goes only once
    // the new name holds the same file.
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) != 0) {
        const int err = errno;
        unlink(to.c_str());
        return errnoFail("rename", from + " " + to, err);
      }
      return Ok();
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errnoFail("rename", from + " " + to, errno);
  }
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0) return errnoFail("rename", from + " " + to, EEXIST);
  if (errno != ENOENT) return errnoFail("rename", from + " " + to, errno);
  // A folder created at to between the check and here is replaced only when
  // it is empty: rename() refuses a non-empty target folder.
  if (rename(from.c_str(), to.c_str()) != 0) return errnoFail("rename", from + " " + to, errno);
  return Ok();
}

}  // namespace

Status RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok();
  const int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return renameNoReplaceFallback(from, to);
  return errnoFail("rename", from + " " + to, err);
}

Status RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return errnoFail("remove", path, errno);
  return Ok();
}

Status RemoveEmptyDir(const std::string& path) {
  if (rmdir(path.c_str()) != 0) return errnoFail("remove", path, errno);
  return Ok();
}

namespace {

Status removeEntry(int dir_fd, const std::string& dir_path, const std::string& name, dev_t dev);

Result<std::vector<std::string>> namesIn(int fd, const std::string& path) {
  const int copy = dup(fd);
  if (copy < 0) return errnoFail("open", path, errno);
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    const int err = errno;
    close(copy);
    return errnoFail("open", path, err);
  }
  rewinddir(dir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const struct dirent* rec = readdir(dir);
    if (rec == nullptr) break;
    const std::string name = rec->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int err = errno;
  closedir(dir);
  if (err != 0) return errnoFail("readdirent", path, err);
  return names;
}

// Empties the open folder. Names added meanwhile are picked up by listing
// again, a bounded number of times.
Status removeContents(int fd, const std::string& path, dev_t dev) {
  // Read-only folders (as some tools leave their caches) are the user's to
  // remove all the same; the write bit is added only on the folder held open.
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
    fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  for (int round = 0; round < 8; ++round) {
    PEL_ASSIGN_OR_RETURN(const std::vector<std::string> names, namesIn(fd, path));
    if (names.empty()) return Ok();
    for (const std::string& name : names) PEL_TRY(removeEntry(fd, path, name, dev));
  }
  return errnoFail("remove", path, ENOTEMPTY);
}

// Removes one name of an open folder. Every step goes through the folder's
// descriptor and never follows a link, so an entry that turns from a folder
// into a link between two steps is removed as a link.
Status removeEntry(int dir_fd, const std::string& dir_path, const std::string& name, dev_t dev) {
  const std::string full = dir_path + "/" + name;
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (unlinkat(dir_fd, name.c_str(), 0) == 0) return Ok();
    int err = errno;
    if (err == ENOENT) return Ok();
    if (err != EISDIR) return errnoFail("remove", full, err);
    Fd child{openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
    if (child.get() < 0) {
      err = errno;
      if (err == ENOENT) return Ok();
      if (err == ELOOP || err == ENOTDIR) continue;  // no longer a folder: unlink it as what it is now
      return errnoFail("open", full, err);
    }
    // A mount point is a boundary whatever its device: below a bind mount
    // lie files of another folder, which are not this tree's to remove.
    StatusOf st;
    if (StatAt(child.get(), "", st, AT_EMPTY_PATH) != 0) return errnoFail("stat", full, errno);
    if (st.dev != dev || st.mount_root)
      return Fail("remove " + full + ": a file system is mounted there; left in place");
    PEL_TRY(removeContents(child.get(), full, dev));
    if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0) return Ok();
    err = errno;
    if (err == ENOENT) return Ok();
    if (err != ENOTEMPTY && err != EEXIST && err != ENOTDIR) return errnoFail("remove", full, err);
  }
  return Fail("remove " + full + ": it keeps changing while being removed");
}

}  // namespace

Status RemoveTree(const std::string& path) {
  const std::string parent = parentOf(path);
  const std::string name = baseOf(path);
  if (name.empty() || name == "." || name == ".." || path == "/") return errnoFail("remove", path, EINVAL);
  Fd dir{open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.get() < 0) {
    if (errno == ENOENT) return Ok();
    return errnoFail("open", parent, errno);
  }
  struct stat st {};
  if (fstat(dir.get(), &st) != 0) return errnoFail("stat", parent, errno);
  return removeEntry(dir.get(), parent, name, st.st_dev);
}

Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes) {
  Fd file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.get() < 0) return errnoFail("open", path, errno);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return errnoFail("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Fail("read " + path + ": not a regular file");
  if (st.st_size > max_bytes) return Fail("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
  return ReadAll(file.get(), path, max_bytes);
}

}  // namespace pel::platform
