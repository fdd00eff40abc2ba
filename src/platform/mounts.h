// The mounted file systems, read from the system's mount table.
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

// Parses mount-table text in the /proc/self/mountinfo format (exposed for
// tests; Mounts() reads the live table with it and checks block devices).
std::vector<Mount> ParseMountInfo(const std::string& text);

}  // namespace pel::platform
