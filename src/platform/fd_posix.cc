/*
 * Closes descriptors, reads a file's status with statx (falling back to fstatat where statx is
 * missing), and opens folders whose paths are too long for one call by walking them in pieces with
 * openat. SplitPath cuts a path into parent and last element by its text alone. ResolveAt uses
 * SplitPath to turn an over-long path into an open parent plus a name for the *at calls; a short
 * path passes through with AT_FDCWD and no call. The parent's descriptor is kept in
 * PathAt::parent, so it stays open as long as the result does.
 */
#include "platform/fd_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/errors_posix.h"

namespace pel::platform {

// release() empties the owner before close() runs, so even a failed close leaves it empty; an
// owner that was already empty reports true.
bool Fd::Close() {
  if (!Valid()) return true;
  return ::close(release()) == 0;
}

int StatAt(int dirfd, const char* name, StatusOf& out, int extra_flags, unsigned mask) {
  // AT_SYMLINK_NOFOLLOW reports a last-element link itself rather than its target, and
  // AT_NO_AUTOMOUNT keeps the read from triggering an automount; the fallback below passes the
  // same flags.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | extra_flags;
  struct statx stx;
  if (statx(dirfd, name, flags, mask, &stx) == 0) {
    out.mode = stx.stx_mode;
    out.uid = stx.stx_uid;
    out.length = static_cast<int64_t>(stx.stx_size);
    out.blocks = stx.stx_blocks;
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2'000'000'005.
    out.mtime_ns = static_cast<int64_t>(stx.stx_mtime.tv_sec) * 1'000'000'000 + stx.stx_mtime.tv_nsec;
    out.ino = stx.stx_ino;
    out.nlink = stx.stx_nlink;
    // statx gives the device as a major and a minor number; makedev joins them into the same form
    // st_dev has in the fallback.
    out.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    // The mount id is kept only when the kernel set STATX_MNT_ID in the mask it returned;
    // otherwise it is 0.
    out.mount_id = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
    // The mount-root bit means something only where stx_attributes_mask says the kernel reports
    // it; otherwise both fields stay false.
    out.mount_root_known = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    out.mount_root = out.mount_root_known && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return 0;
  }
  // Only ENOSYS (statx refused) falls back; any other failure, such as ENOENT, returns -1 with
  // statx's errno.
  if (errno != ENOSYS) return -1;
  struct stat st;
  if (fstatat(dirfd, name, &st, flags) != 0) return -1;
  out.mode = st.st_mode;
  out.uid = st.st_uid;
  out.length = st.st_size;
  out.blocks = static_cast<uint64_t>(st.st_blocks);
  out.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.ino = st.st_ino;
  out.nlink = st.st_nlink;
  out.dev = st.st_dev;
  // fstatat tells neither the mount id nor mount roots.
  out.mount_id = 0;
  out.mount_root_known = false;
  out.mount_root = false;
  return 0;
}

namespace {

// OpenDirPath's work: 0 with the folder in out, or the errno value.
int OpenDirPath(const std::string& path, int flags, Fd& out) {
  const int last_flags = O_DIRECTORY | O_CLOEXEC | flags;
  // A path shorter than PATH_MAX, counting its terminating NUL, is opened in one call.
  if (path.size() < PATH_MAX) {
    out = Fd{open(path.c_str(), last_flags)};
    return out.Valid() ? 0 : errno;
  }
  // Each piece ends at a separator and is short enough for the system;
  // names are at most 255 bytes, so a separator is always near.
  Fd at;
  size_t start = 0;
  while (path.size() - start >= PATH_MAX) {
    // Searching back from start + PATH_MAX - 2 keeps each piece under PATH_MAX with its NUL: with
    // PATH_MAX 4096 and start 0, the slash lies at index 4094 or lower.
    const size_t slash = path.rfind('/', start + PATH_MAX - 2);
    // No separator in the window means one element alone is too long.
    if (slash == std::string::npos || slash < start) return ENAMETOOLONG;
    // slash equals start only at index 0 of an absolute path, since separators after a piece are
    // skipped; that piece is the root.
    const std::string piece = slash == start ? "/" : path.substr(start, slash - start);
    // Intermediate pieces are opened with O_PATH, for lookup only; the first is relative to the
    // working folder.
    Fd next{openat(at.Valid() ? at.get() : AT_FDCWD, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!next.Valid()) return errno;
    // Replacing at closes the previous piece, so at most one intermediate descriptor is open.
    at = std::move(next);
    start = slash + 1;
    while (start < path.size() && path[start] == '/') ++start;
  }
  // Nothing left after the last piece (the path ended in separators) opens the folder reached as
  // ".".
  const std::string rest = start == path.size() ? "." : path.substr(start);
  out = Fd{openat(at.Valid() ? at.get() : AT_FDCWD, rest.c_str(), last_flags)};
  return out.Valid() ? 0 : errno;
}

}  // namespace

Result<Fd> OpenDirPath(const std::string& path, int flags) {
  Fd dir;
  // The errno becomes an Error reading "open path: reason".
  if (const int err = OpenDirPath(path, flags, dir); err != 0) return std::unexpected(ErrnoError("open", path, err));
  return dir;
}

PathSplit SplitPath(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // An empty path gives end 0, so there is no slash; it splits into "." and "".
  const size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  // With no slash, the whole trimmed text is the name: "a/" gives "." and "a".
  if (slash == std::string::npos) return {".", path.substr(0, end)};
  size_t parent_end = slash;
  while (parent_end > 0 && path[parent_end - 1] == '/') --parent_end;
  // parent_end 0 means only separators precede the name, so the parent is the root.
  return {parent_end == 0 ? "/" : path.substr(0, parent_end), path.substr(slash + 1, end - slash - 1)};
}

Result<PathAt> ResolveAt(const std::string& path, const char* op) {
  PathAt at;
  if (path.size() < PATH_MAX) {
    at.name = path;
    return at;
  }
  PathSplit split = SplitPath(path);
  // The parent is opened with O_PATH, for lookup only; a failure names the full path under op.
  if (const int err = OpenDirPath(split.parent, O_PATH, at.parent); err != 0)
    return std::unexpected(ErrnoError(op, path, err));
  // dir is the number of the descriptor at.parent owns; it stays usable as long as that PathAt, or
  // whatever it is moved into, lives.
  at.dir = at.parent.get();
  at.name = std::move(split.name);
  return at;
}

}  // namespace pel::platform
