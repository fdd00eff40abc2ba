/*
 * Implements the whole-path operations of fs.h on POSIX systems. ResolveAt turns a path into a
 * folder descriptor plus a final name, and the file is then opened or statted relative to that
 * folder, so paths longer than the system takes at once still work. Lstat converts the status into
 * FileInfo and marks a folder that is a mount root as a link. MakeDirs walks the path one element
 * at a time, creating what is missing.
 */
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

FileInfo ToFileInfo(const StatusOf& st) {
  FileInfo info;
  if (S_ISREG(st.mode))
    info.type = FileType::Regular;
  else if (S_ISDIR(st.mode))
    info.type = FileType::Directory;
  else if (S_ISLNK(st.mode))
    info.type = FileType::Symlink;
  info.length = st.length;
  // st.blocks counts 512-byte units whatever the file system's block size, so 8 blocks give 4096
  // allocated bytes.
  info.allocated = static_cast<int64_t>(st.blocks) * 512;
  info.mtime = FromUnixNanos(st.mtime_ns);
  info.device = st.dev;
  info.inode = st.ino;
  info.links = st.nlink;
  info.mount_id = st.mount_id;
  info.owned_by_user = st.uid == geteuid();
  return info;
}

}  // namespace

Result<FileInfo> Lstat(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "lstat"));
  StatusOf st;
  if (StatAt(at.dir, at.name.c_str(), st) != 0) return std::unexpected(ErrnoError("lstat", path, errno));
  FileInfo info = ToFileInfo(st);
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
      // With an open parent kept by ResolveAt, at.dir is that parent and fstat reads it; otherwise
      // the parent's path is statted with links followed.
      const int got = at.parent.Valid() ? fstat(at.dir, &parent) : stat(ParentOf(path).c_str(), &parent);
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
  // Success and any other failure, such as refused permission, both count as not missing.
  return !info && info.error().kind == ErrorKind::NotExist;
}

Result<std::string> ReadFile(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "open"));
  Fd file{openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!file.Valid()) return std::unexpected(ErrnoError("open", path, errno));
  // The largest int64_t is passed as the limit, so the whole file is read however large.
  return ReadAll(file.get(), path, std::numeric_limits<int64_t>::max());
}

Result<FileReader> FileReader::Open(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "open"));
  Fd file{openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!file.Valid()) return std::unexpected(ErrnoError("open", path, errno));
  return FileReader(std::move(file), path);
}

Result<size_t> FileReader::Read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = read(file_.get(), buffer, size);
    // 0 means end of file; a read interrupted by a signal before any data arrived is retried.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(ErrnoError("read", path_, errno));
  }
}

Status MakeDirs(const std::string& path, unsigned mode) {
  {
    PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "mkdir"));
    struct stat st {};
    // An existing path is checked first with links followed, so an existing folder, or a link to
    // one, returns at once, and anything else fails as not a folder.
    if (fstatat(at.dir, at.name.c_str(), &st, 0) == 0) {
      if (S_ISDIR(st.st_mode)) return Ok();
      return std::unexpected(ErrnoError("mkdir", path, ENOTDIR));
    }
  }
  // Down from the top, one element at a time relative to the folder above,
  // so that neither the length nor the number of missing folders matters.
  Fd at;
  // An absolute path starts from "/"; a relative one starts from the working folder through
  // AT_FDCWD while at is still invalid.
  if (path.starts_with('/')) {
    at = Fd{open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!at.Valid()) return std::unexpected(ErrnoError("mkdir", "/", errno));
  }
  for (size_t start = 0; start < path.size();) {
    // Repeated and trailing slashes are skipped, so "a//b/" yields the elements "a" and "b".
    if (path[start] == '/') {
      ++start;
      continue;
    }
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    const int dir = at.Valid() ? at.get() : AT_FDCWD;
    Fd next{openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!next.Valid() && errno == ENOENT) {
      // EEXIST is let through since the folder may appear between the failed open and mkdirat; the
      // reopen below then decides.
      if (mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST)
        return std::unexpected(ErrnoError("mkdir", path.substr(0, end), errno));
      next = Fd{openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    }
    // Also fails when the element exists but is no folder, as O_DIRECTORY refuses it; the message
    // names the prefix up to it, such as "/a/b" for "/a/b/c".
    if (!next.Valid()) return std::unexpected(ErrnoError("mkdir", path.substr(0, end), errno));
    at = std::move(next);
    start = end;
  }
  return Ok();
}

}  // namespace pel::platform
