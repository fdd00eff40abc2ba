#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "platform/errors_posix.h"
#include "platform/fd_posix.h"
#include "platform/mounts_posix.h"
#include "platform/volume.h"

namespace pel::platform {

namespace {

// Element-wise containment of two clean absolute paths.
bool Within(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

Result<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), free);
  if (!resolved) return std::unexpected(ErrnoError("realpath", path, errno));
  return std::string(resolved.get());
}

Result<dev_t> DeviceOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::unexpected(ErrnoError("lstat", path, errno));
  return st.st_dev;
}

// The highest folder above path that is still on path's device.
std::string Climb(std::string path, dev_t dev) {
  while (path != "/") {
    const std::string parent = ParentOf(path);
    auto parent_dev = DeviceOf(parent);
    if (!parent_dev || *parent_dev != dev) break;
    path = parent;
  }
  return path;
}

// The system's id of the mount that holds path (links followed): 0 when
// the system does not tell, or errno's value in err when path cannot be
// read. Works for a path of any length.
uint64_t MountIdOf(const std::string& path, int& err) {
  err = 0;
  auto at = ResolveAt(path, "stat");
  if (!at) {
    err = at.error().kind == ErrorKind::NotExist ? ENOENT : EIO;
    return 0;
  }
  struct statx stx;
  if (statx(at->dir, at->name.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &stx) != 0) {
    err = errno;
    return 0;
  }
  return (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
}

// The mount point of the mount that holds path, found by its id in the
// mount table; empty when the system or the table cannot tell.
Result<std::string> MountPointById(const std::string& path) {
  int err = 0;
  uint64_t id = MountIdOf(path, err);
  // The path itself may be missing (a restore target); its folder decides.
  if (err == ENOENT || err == ENOTDIR) id = MountIdOf(ParentOf(path), err);
  if (err != 0) return std::unexpected(ErrnoError("stat", path, err));
  if (id != 0)
    for (const Mount& m : Mounts())
      if (m.id == id) return m.mount_point;
  return std::string();
}

}  // namespace

Result<std::string> VolumeRoot(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const std::string by_id, MountPointById(path));
  if (!by_id.empty()) return by_id;
  // Without mount ids: the longest mount point holding the resolved path.
  auto resolved = RealPath(path);
  if (!resolved) {
    if (resolved.error().kind != ErrorKind::NotExist) return resolved;
    resolved = RealPath(ParentOf(path));
    if (!resolved) return resolved;
  }
  PEL_ASSIGN_OR_RETURN(const dev_t dev, DeviceOf(*resolved));
  std::string best;
  for (const Mount& m : Mounts())
    if (Within(*resolved, m.mount_point) && m.mount_point.size() > best.size()) best = m.mount_point;
  if (!best.empty()) {
    auto best_dev = DeviceOf(best);
    if (best_dev && *best_dev == dev) return best;
  }
  return Climb(*resolved, dev);
}

Result<std::vector<std::string>> MountPointsWithin(const std::string& dir) {
  // A path too long for the system to resolve at once is taken as written.
  PEL_ASSIGN_OR_RETURN(const std::string resolved, dir.size() < PATH_MAX ? RealPath(dir) : Result<std::string>(dir));
  std::vector<std::string> inside;
  for (const Mount& m : Mounts()) {
    if (!Within(m.mount_point, resolved)) continue;
    // The part below dir: empty, or "/" and names.
    std::string below = resolved == "/" ? m.mount_point : m.mount_point.substr(resolved.size());
    if (below == "/") below.clear();
    const std::string base = dir.ends_with('/') ? dir.substr(0, dir.size() - 1) : dir;
    inside.push_back(below.empty() ? dir : base + below);
  }
  return inside;
}

}  // namespace pel::platform
