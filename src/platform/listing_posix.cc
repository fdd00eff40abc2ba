#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/buffer_pool.h"
#include "platform/errors_posix.h"
#include "platform/fd_posix.h"
#include "platform/folder.h"
#include "platform/listing.h"

namespace pel::platform {

namespace {

// What a listing asks of each entry's status.
constexpr unsigned kListingMask = STATX_TYPE | STATX_BLOCKS | STATX_MTIME | STATX_INO | STATX_NLINK;

std::string Joined(const std::string& dir, const char* name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

FileType TypeOfMode(unsigned mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

// The type a folder record gives, when the file system fills it in.
std::optional<FileType> TypeOfRecord(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return FileType::Regular;
    case DT_DIR:
      return FileType::Directory;
    case DT_LNK:
      return FileType::Symlink;
    case DT_UNKNOWN:
      return std::nullopt;
    default:
      return FileType::Other;
  }
}

// Reads the open folder fd, which lies on device dev, from its start into
// out; shown is its path for messages (empty: messages name the entry alone).
void ListInto(int fd, uint64_t dev, const std::string& shown, ListDetail detail, bool rewind, Listing& out) {
  // Only the first failure is kept.
  auto fail = [&](const char* op, const char* name, int err) {
    if (out.error) return;
    const std::string path = name == nullptr ? shown : shown.empty() ? name : Joined(shown, name);
    out.error = path.empty() ? ErrnoError(op, err) : ErrnoError(op, path, err);
  };
  if (rewind && lseek(fd, 0, SEEK_SET) != 0) return fail("seek", nullptr, errno);
  PooledBuffer buf;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf.data(), kListingBufferSize);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("getdents64", nullptr, errno);
      break;
    }
    // Room for the whole buffer at once, instead of growing entry by entry.
    size_t records = 0;
    for (long off = 0; off < n; off += reinterpret_cast<const struct dirent64*>(buf.data() + off)->d_reclen) ++records;
    const size_t needed = out.entries.size() + records;
    if (needed > out.entries.capacity()) out.entries.reserve(std::max(needed, 2 * out.entries.capacity()));
    for (long off = 0; off < n;) {
      const auto* rec = reinterpret_cast<const struct dirent64*>(buf.data() + off);
      off += rec->d_reclen;
      if (IsDotOrDotDot(rec->d_name)) continue;
      const std::optional<FileType> recorded = TypeOfRecord(rec->d_type);
      StatusOf st;
      if ((detail == ListDetail::Status || !recorded) && StatAt(fd, rec->d_name, st, 0, kListingMask) != 0) {
        // Removed since the folder was read: not there, not a failure.
        if (errno != ENOENT) fail("statx", rec->d_name, errno);
        continue;
      }
      ListedEntry& e = out.entries.emplace_back();
      e.name = rec->d_name;
      if (detail == ListDetail::Names) {
        e.type = recorded ? *recorded : TypeOfMode(st.mode);
        e.link = e.type == FileType::Symlink;
        continue;
      }
      e.type = TypeOfMode(st.mode);
      e.link = e.type == FileType::Symlink || (e.IsDir() && (st.dev != dev || st.mount_root));
      e.size = static_cast<int64_t>(st.blocks) * 512;
      e.mtime = FromUnixNanos(st.mtime_ns);
      e.key = FileKey{st.dev, st.ino};
      e.links = static_cast<uint32_t>(st.nlink);
      // "." and the parent's entry, and one ".." per sub-folder.
      e.leaf = e.IsDir() && st.nlink == 2;
    }
  }
}

}  // namespace

Result<std::vector<ListedEntry>> Listing::Complete() && {
  if (error) return std::unexpected(std::move(*error));
  return std::move(entries);
}

Listing ListDir(const std::string& dir, ListDetail detail) {
  Listing out;
  auto folder = Folder::Open(dir);
  if (!folder) {
    out.error = folder.error();
    return out;
  }
  ListInto(folder->Descriptor().get(), folder->Key().vol, dir, detail, /*rewind=*/false, out);
  return out;
}

Listing ListDir(const Folder& dir, ListDetail detail, bool rewind) {
  Listing out;
  ListInto(dir.Descriptor().get(), dir.Key().vol, "", detail, rewind, out);
  return out;
}

}  // namespace pel::platform
