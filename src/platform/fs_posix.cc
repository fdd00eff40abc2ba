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
  info.mount_id = st.mount_id;
  info.owned_by_user = st.uid == geteuid();
  return info;
}

}  // namespace

Result<FileInfo> Lstat(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "lstat"));
  StatusOf st;
  if (StatAt(at.dir, at.name.c_str(), st) != 0) return std::unexpected(ErrnoError("lstat", path, errno));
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
      const int got = at.parent.valid() ? fstat(at.dir, &parent) : stat(parentOf(path).c_str(), &parent);
      if (got == 0 && parent.st_dev != st.dev) info.is_link = true;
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
  PEL_ASSIGN_OR_RETURN(Fd fd, OpenDirPath(dir, O_RDONLY));
  std::unique_ptr<DIR, int (*)(DIR*)> handle(fdopendir(fd.get()), closedir);
  if (!handle) return std::unexpected(ErrnoError("open", dir, errno));
  fd.take();  // the DIR owns it now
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
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "open"));
  Fd file{openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!file.valid()) return std::unexpected(ErrnoError("open", path, errno));
  return ReadAll(file.get(), path, std::numeric_limits<int64_t>::max());
}

Status MakeDirs(const std::string& path, unsigned mode) {
  {
    PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "mkdir"));
    struct stat st {};
    if (fstatat(at.dir, at.name.c_str(), &st, 0) == 0) {
      if (S_ISDIR(st.st_mode)) return Ok();
      return std::unexpected(ErrnoError("mkdir", path, ENOTDIR));
    }
  }
  // Down from the top, one element at a time relative to the folder above,
  // so that neither the length nor the number of missing folders matters.
  Fd at;
  if (path.starts_with('/')) {
    at = Fd{open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!at.valid()) return std::unexpected(ErrnoError("mkdir", "/", errno));
  }
  for (size_t start = 0; start < path.size();) {
    if (path[start] == '/') {
      ++start;
      continue;
    }
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    const int dir = at.valid() ? at.get() : AT_FDCWD;
    Fd next{openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!next.valid() && errno == ENOENT) {
      if (mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST)
        return std::unexpected(ErrnoError("mkdir", path.substr(0, end), errno));
      next = Fd{openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    }
    if (!next.valid()) return std::unexpected(ErrnoError("mkdir", path.substr(0, end), errno));
    at = std::move(next);
    start = end;
  }
  return Ok();
}

Status WriteFileReplacing(const std::string& path, const std::string& data, bool sync) {
  const std::string temp = path + ".tmp";
  {
    Fd file{open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (!file.valid()) return std::unexpected(ErrnoError("open", temp, errno));
    PEL_TRY(WriteAll(file.get(), temp, data));
    if (sync && fsync(file.get()) != 0) return std::unexpected(ErrnoError("sync", temp, errno));
    if (file.closeNow() != 0) return std::unexpected(ErrnoError("close", temp, errno));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) return std::unexpected(ErrnoError("rename", temp, errno));
  if (sync) {
    Fd dir{open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.valid()) fsync(dir.get());
  }
  return Ok();
}

Status AppendFile(const std::string& path, const std::string& data) {
  Fd file{open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  if (!file.valid()) return std::unexpected(ErrnoError("open", path, errno));
  PEL_TRY(WriteAll(file.get(), path, data));
  if (file.closeNow() != 0) return std::unexpected(ErrnoError("close", path, errno));
  return Ok();
}

}  // namespace pel::platform
