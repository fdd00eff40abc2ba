// Volumes: the fixed drives a scan of "all drives" covers, and which mounted
// file system holds a path. A rename works only within one volume, so the
// quarantine keeps one folder per volume.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace pel::platform {

// The fixed drives, each once: on POSIX "/" first, then the mount points of
// writable block-device file systems (not /boot..., not squashfs or
// iso9660) in path order; on Windows the drives GetDriveTypeW calls fixed.
std::vector<std::string> FixedDrives();

// The root of the volume that holds path: on POSIX the mount point of the
// mount the path lies on (found by the system's mount id in the mount table;
// where the system gives no mount id, the longest mount point of the table
// that holds the path with its links resolved, checked against the device
// number; without a usable table, the highest folder on the same device);
// on Windows what GetVolumePathNameW reports. The path, or at least its
// parent, must exist. Two paths are on one volume when their roots are equal.
Result<std::string> VolumeRoot(const std::string& path);

// The mount points at or below dir (dir itself included when a file system
// is mounted on it), as paths below dir as given: what a move or a removal of
// dir would carry along or reach into. From the mount table; fails when dir
// cannot be resolved. A dir longer than the system resolves at once is
// compared as written.
Result<std::vector<std::string>> MountPointsWithin(const std::string& dir);

}  // namespace pel::platform
