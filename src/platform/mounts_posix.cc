/*
 * Parses the /proc/self/mountinfo table into Mount records and marks the ones whose source is a
 * block device. From those records it chooses the fixed drives: "/" first, then writable
 * block-device mounts other than squashfs or iso9660 images and /boot, sorted. FixedDrives reads
 * the live table. FixedDrivesOf does the same choice over a given table, so it can be tried on
 * parsed text.
 */
#include "platform/mounts_posix.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/fs.h"
#include "platform/volume.h"

namespace pel::platform {

namespace {

// The table escapes space, tab, newline and backslash as \ooo.
std::string UnescapeOctal(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The three digits after a backslash must lie inside the field, that is, index i+3 must exist.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      // A backslash that is not followed by three octal digits is copied unchanged.
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        // The digits are read in base 8; for example, "\040" gives 32, a space, so "a\040b"
        // becomes "a b".
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Matches whole comma-separated options only, so "ro" is not found inside a longer option that
// starts with it.
bool HasOption(const std::string& options, const std::string& name) {
  std::stringstream in(options);
  std::string option;
  while (std::getline(in, option, ','))
    if (option == name) return true;
  return false;
}

}  // namespace

std::vector<Mount> ParseMountInfo(const std::string& text) {
  std::vector<Mount> mounts;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream fields(line);
    std::vector<std::string> parts;
    // Splitting on whitespace is sound because the table escapes any blanks inside a field.
    for (std::string part; fields >> part;) parts.push_back(part);
    size_t dash = 0;
    // Optional fields begin at index 6, and any number of them may come before the "-" separator.
    for (size_t i = 6; i < parts.size(); ++i)
      if (parts[i] == "-") {
        dash = i;
        break;
      }
    // Lines with too few fields, with no separator, or with no fs type and source after it (a
    // blank line, for example) are skipped.
    if (parts.size() < 7 || dash == 0 || dash + 2 >= parts.size()) continue;
    Mount m;
    // A mount id that is not a number reads as 0.
    m.id = std::strtoull(parts[0].c_str(), nullptr, 10);
    m.mount_point = UnescapeOctal(parts[4]);
    // Read-only is taken from the per-mount options in field 6, not from the superblock options
    // after the separator.
    m.read_only = HasOption(parts[5], "ro");
    m.fs_type = parts[dash + 1];
    m.source = UnescapeOctal(parts[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<Mount> Mounts() {
  auto text = ReadFile("/proc/self/mountinfo");
  if (!text) return {};
  std::vector<Mount> mounts = ParseMountInfo(*text);
  for (Mount& m : mounts) {
    struct stat st {};
    // stat follows symlinks, so a source under /dev/ that links to a block device also counts.
    m.block_device = m.source.starts_with("/dev/") && stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  }
  return mounts;
}

std::vector<std::string> FixedDrivesOf(const std::vector<Mount>& mounts) {
  // "/" is always listed, even when the table is empty.
  std::vector<std::string> drives = {"/"};
  for (const Mount& m : mounts) {
    if (!m.block_device || m.read_only) continue;
    // Installation media and packaged images are read-only by nature, and
    // /boot holds the system's start-up files: none is a drive for data.
    if (m.fs_type == "squashfs" || m.fs_type == "iso9660") continue;
    if (m.mount_point == "/boot" || m.mount_point.starts_with("/boot/")) continue;
    if (m.mount_point.empty() || m.mount_point[0] != '/') continue;
    // A mount point that appears more than once, for example when one mount is stacked on another,
    // is listed once.
    if (std::find(drives.begin(), drives.end(), m.mount_point) == drives.end()) drives.push_back(m.mount_point);
  }
  // Only the entries after the first are sorted, so "/" stays first.
  std::sort(drives.begin() + 1, drives.end());
  return drives;
}

std::vector<std::string> FixedDrives() { return FixedDrivesOf(Mounts()); }

}  // namespace pel::platform
