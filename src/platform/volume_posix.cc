#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "platform/errors_posix.h"
#include "platform/mounts.h"
#include "platform/volume.h"

namespace pel::platform {

namespace {

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Element-wise containment of two clean absolute paths.
bool within(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

Result<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), free);
  if (!resolved) return std::unexpected(ErrnoError("realpath", path, errno));
  return std::string(resolved.get());
}

Result<dev_t> deviceOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::unexpected(ErrnoError("lstat", path, errno));
  return st.st_dev;
}

// The highest folder above path that is still on path's device.
std::string climb(std::string path, dev_t dev) {
  while (path != "/") {
    const std::string parent = parentOf(path);
    auto parent_dev = deviceOf(parent);
    if (!parent_dev || *parent_dev != dev) break;
    path = parent;
  }
  return path;
}

}  // namespace

Result<std::string> VolumeRoot(const std::string& path) {
  // The path itself may be missing (a restore target); its folder decides.
  auto resolved = realPath(path);
  if (!resolved) {
    if (resolved.error().kind != ErrorKind::NotExist) return resolved;
    resolved = realPath(parentOf(path));
    if (!resolved) return resolved;
  }
  PEL_ASSIGN_OR_RETURN(const dev_t dev, deviceOf(*resolved));
  std::string best;
  for (const Mount& m : Mounts())
    if (within(*resolved, m.mount_point) && m.mount_point.size() > best.size()) best = m.mount_point;
  if (!best.empty()) {
    auto best_dev = deviceOf(best);
    if (best_dev && *best_dev == dev) return best;
  }
  return climb(*resolved, dev);
}

Result<std::vector<std::string>> MountPointsWithin(const std::string& dir) {
  PEL_ASSIGN_OR_RETURN(const std::string resolved, realPath(dir));
  std::vector<std::string> inside;
  for (const Mount& m : Mounts()) {
    if (!within(m.mount_point, resolved)) continue;
    // The part below dir: empty, or "/" and names.
    std::string below = resolved == "/" ? m.mount_point : m.mount_point.substr(resolved.size());
    if (below == "/") below.clear();
    const std::string base = dir.ends_with('/') ? dir.substr(0, dir.size() - 1) : dir;
    inside.push_back(below.empty() ? dir : base + below);
  }
  return inside;
}

}  // namespace pel::platform
