#include "platform/fd_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace pel::platform {

int StatAt(int dirfd, const char* name, StatusOf& out, int extra_flags) {
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | extra_flags;
  struct statx stx;
  if (statx(dirfd, name, flags, STATX_BASIC_STATS, &stx) == 0) {
    out.mode = stx.stx_mode;
    out.uid = stx.stx_uid;
    out.length = static_cast<int64_t>(stx.stx_size);
    out.blocks = stx.stx_blocks;
    out.mtime_ns = static_cast<int64_t>(stx.stx_mtime.tv_sec) * 1'000'000'000 + stx.stx_mtime.tv_nsec;
    out.ino = stx.stx_ino;
    out.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    out.mount_root_known = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    out.mount_root = out.mount_root_known && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return 0;
  }
  if (errno != ENOSYS) return -1;
  struct stat st;
  if (fstatat(dirfd, name, &st, flags) != 0) return -1;
  out.mode = st.st_mode;
  out.uid = st.st_uid;
  out.length = st.st_size;
  out.blocks = static_cast<uint64_t>(st.st_blocks);
  out.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.ino = st.st_ino;
  out.dev = st.st_dev;
  out.mount_root_known = false;
  out.mount_root = false;
  return 0;
}

}  // namespace pel::platform
