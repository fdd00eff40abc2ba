// The mounted file systems, read from /proc/self/mountinfo, and the choice
// of fixed drives among them. For the POSIX platform files and their tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel::platform {

struct Mount {
  uint64_t id = 0;          // the system's mount id, as statx reports it
  std::string mount_point;  // absolute, unescaped
  std::string fs_type;      // "ext4", "tmpfs", ...
  std::string source;       // "/dev/vda", "tmpfs", ...
  bool read_only = false;
  bool block_device = false;  // source is a block device node
};

// Every mount in table order; empty when the table cannot be read.
std::vector<Mount> Mounts();

// Parses mount-table text in the /proc/self/mountinfo format (Mounts() reads
// the live table with it and then checks which sources are block devices).
std::vector<Mount> ParseMountInfo(const std::string& text);

// FixedDrives' choice over a given mount table.
std::vector<std::string> FixedDrivesOf(const std::vector<Mount>& mounts);

}  // namespace pel::platform
