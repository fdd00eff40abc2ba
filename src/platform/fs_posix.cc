#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>

#include "platform/errors_posix.h"
#include "platform/fd_posix.h"
#include "platform/fs.h"

namespace pel::platform {

namespace {

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileInfo toFileInfo(const StatusOf& st) {
  FileInfo info;
  if (S_ISREG(st.mode))
    info.type = FileType::Regular;
  else if (S_ISDIR(st.mode))
    info.type = FileType::Directory;
  else if (S_ISLNK(st.mode))
    info.type = FileType::Symlink;
  info.length = st.length;
  info.allocated = static_cast<int64_t>(st.blocks) * 512;
  info.mtime = FromUnixNanos(st.mtime_ns);
  info.device = st.dev;
  info.inode = st.ino;
  return info;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

Result<FileInfo> Lstat(const std::string& path) {
  StatusOf st;
  if (StatAt(AT_FDCWD, path.c_str(), st) != 0) return std::unexpected(ErrnoError("lstat", path, errno));
  FileInfo info = toFileInfo(st);
  if (info.type == FileType::Symlink) {
    info.is_link = true;
  } else if (info.IsDir() && path != "/") {
    // A bind mount stays on its device; the system marks its root.
    if (st.mount_root) {
      info.is_link = true;
    } else if (!st.mount_root_known) {
      // The parent is followed: a folder reached through a linked parent lies
      // on the link target's file system, which is not a mount point.
      struct stat parent {};
      if (stat(parentOf(path).c_str(), &parent) == 0 && parent.st_dev != st.dev) info.is_link = true;
    }
  }
  return info;
}

Result<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), free);
  if (!resolved) return std::unexpected(ErrnoError("realpath", path, errno));
  return std::string(resolved.get());
}

bool NotExist(const std::string& path) {
  auto info = Lstat(path);
  return !info && info.error().kind == ErrorKind::NotExist;
}

Result<std::vector<DirName>> ListDir(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
  if (!handle) return std::unexpected(ErrnoError("open", dir, errno));
  std::vector<DirName> names;
  for (;;) {
    errno = 0;
    const struct dirent* rec = readdir(handle.get());
    if (rec == nullptr) {
      if (errno != 0) return std::unexpected(ErrnoError("readdirent", dir, errno));
      return names;
    }
    const std::string name = rec->d_name;
    if (name == "." || name == "..") continue;
    FileType type = FileType::Other;
    unsigned char d_type = rec->d_type;
    if (d_type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(handle.get()), rec->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        d_type = S_ISDIR(st.st_mode)   ? DT_DIR
                 : S_ISREG(st.st_mode) ? DT_REG
                 : S_ISLNK(st.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
    }
    if (d_type == DT_REG)
      type = FileType::Regular;
    else if (d_type == DT_DIR)
      type = FileType::Directory;
    else if (d_type == DT_LNK)
      type = FileType::Symlink;
    names.push_back({name, type});
  }
}

Result<std::string> ReadFile(const std::string& path) {
  FdCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(ErrnoError("open", path, errno));
  return ReadAll(file.fd, path, std::numeric_limits<int64_t>::max());
}

Status MakeDirs(const std::string& path, unsigned mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return std::unexpected(ErrnoError("mkdir", path, ENOTDIR));
  }
  const std::string parent = parentOf(path);
  if (parent != path && parent != "." && parent != "/") PEL_TRY(MakeDirs(parent, mode));
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(ErrnoError("mkdir", path, errno));
  return Ok();
}

Status WriteFileReplacing(const std::string& path, const std::string& data, bool sync) {
  const std::string temp = path + ".tmp";
  {
    FdCloser file{open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (file.fd < 0) return std::unexpected(ErrnoError("open", temp, errno));
    PEL_TRY(WriteAll(file.fd, temp, data));
    if (sync && fsync(file.fd) != 0) return std::unexpected(ErrnoError("sync", temp, errno));
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) != 0) return std::unexpected(ErrnoError("close", temp, errno));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) return std::unexpected(ErrnoError("rename", temp, errno));
  if (sync) {
    FdCloser dir{open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) fsync(dir.fd);
  }
  return Ok();
}

Status AppendFile(const std::string& path, const std::string& data) {
  FdCloser file{open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  if (file.fd < 0) return std::unexpected(ErrnoError("open", path, errno));
  PEL_TRY(WriteAll(file.fd, path, data));
  const int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0) return std::unexpected(ErrnoError("close", path, errno));
  return Ok();
}

}  // namespace pel::platform
