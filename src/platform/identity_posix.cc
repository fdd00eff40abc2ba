/*
 * Reads the device and inode of what the path resolves to with stat, which follows every link, and
 * fails with the stat error when nothing is there.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/errors_posix.h"
#include "platform/identity.h"

namespace pel::platform {

Result<FileKey> ResolvedIdentity(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::unexpected(ErrnoError("stat", path, errno));
  return FileKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace pel::platform
