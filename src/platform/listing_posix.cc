#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/errors_posix.h"
#include "platform/folder.h"
#include "platform/listing.h"

namespace pel::platform {

namespace {

constexpr size_t kBufferSize = 65536;
// Buffers beyond this many are freed on return instead of kept: more than
// the largest number of listings that run at once in practice.
constexpr size_t kMaxPooled = 64;

struct alignas(8) Buffer {
  char bytes[kBufferSize];
};

// Read buffers shared by every listing of the process, so that listing a
// folder allocates only its result. Thread-safe.
class BufferPool {
 public:
  std::unique_ptr<Buffer> take() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        std::unique_ptr<Buffer> b = std::move(free_.back());
        free_.pop_back();
        return b;
      }
    }
    return std::make_unique<Buffer>();
  }

  void give(std::unique_ptr<Buffer> b) {
    std::lock_guard lock(mu_);
    if (free_.size() < kMaxPooled) free_.push_back(std::move(b));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Buffer>> free_;
};

BufferPool& pool() {
  // Never destroyed: listings on other threads may still run at exit.
  static BufferPool* p = new BufferPool;
  return *p;
}

// Holds one pooled buffer for the life of a listing.
class PooledBuffer {
 public:
  PooledBuffer() : b_(pool().take()) {}
  ~PooledBuffer() { pool().give(std::move(b_)); }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  char* data() { return b_->bytes; }

 private:
  std::unique_ptr<Buffer> b_;
};

constexpr unsigned kStatxMask = STATX_TYPE | STATX_BLOCKS | STATX_MTIME | STATX_INO;
constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// The status fields a listing needs, from statx or, where a sandbox refuses
// statx, from fstatat.
struct EntryStatus {
  unsigned mode = 0;
  uint64_t blocks = 0;
  int64_t mtime_ns = 0;
  uint64_t ino = 0;
  uint64_t dev = 0;
  bool mount_root = false;
};

int statEntry(int dirfd, const char* name, EntryStatus& out) {
  struct statx stx;
  if (statx(dirfd, name, kStatxFlags, kStatxMask, &stx) == 0) {
    out.mode = stx.stx_mode;
    out.blocks = stx.stx_blocks;
    out.mtime_ns = static_cast<int64_t>(stx.stx_mtime.tv_sec) * 1'000'000'000 + stx.stx_mtime.tv_nsec;
    out.ino = stx.stx_ino;
    out.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
#ifdef STATX_ATTR_MOUNT_ROOT
    // A bind mount stays on the same device but is a mount point all the
    // same; entering it could count a tree twice or loop.
    out.mount_root = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
#endif
    return 0;
  }
  if (errno != ENOSYS) return -1;
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return -1;
  out.mode = st.st_mode;
  out.blocks = st.st_blocks;
  out.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.ino = st.st_ino;
  out.dev = st.st_dev;
  return 0;
}

std::string joined(const std::string& dir, const char* name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

bool isDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Reads the open folder fd, which lies on device dev, into out; shown is its
// path for messages (empty: messages name the entry alone).
void listInto(int fd, uint64_t dev, const std::string& shown, Listing& out) {
  PooledBuffer buf;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf.data(), kBufferSize);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = ErrnoError("getdents64", shown, errno);
      break;
    }
    for (long off = 0; off < n;) {
      const auto* rec = reinterpret_cast<const struct dirent64*>(buf.data() + off);
      off += rec->d_reclen;
      if (isDotOrDotDot(rec->d_name)) continue;
      EntryStatus st;
      if (statEntry(fd, rec->d_name, st) != 0) {
        // Removed since the folder was read: not there, not a failure.
        if (errno == ENOENT) continue;
        if (!out.error)
          out.error = ErrnoError("statx", shown.empty() ? rec->d_name : joined(shown, rec->d_name), errno);
        continue;
      }
      ListedEntry& e = out.entries.emplace_back();
      e.name = rec->d_name;
      e.isDir = S_ISDIR(st.mode);
      e.link = S_ISLNK(st.mode) || (e.isDir && (st.dev != dev || st.mount_root));
      e.size = static_cast<int64_t>(st.blocks) * 512;
      e.mtime = FromUnixNanos(st.mtime_ns);
      e.key = FileKey{st.dev, st.ino};
    }
  }
}

}  // namespace

Listing readDir(const std::string& dir) {
  Listing out;
  auto folder = Folder::Open(dir);
  if (!folder) {
    out.error = folder.error();
    return out;
  }
  listInto(static_cast<int>(folder->native()), folder->key().vol, dir, out);
  return out;
}

Listing readDir(const Folder& dir) {
  Listing out;
  listInto(static_cast<int>(dir.native()), dir.key().vol, "", out);
  return out;
}

}  // namespace pel::platform
