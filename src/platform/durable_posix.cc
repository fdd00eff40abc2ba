#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/durable.h"
#include "platform/errors_posix.h"
#include "platform/fd_posix.h"
#include "platform/folder.h"
#include "platform/listing.h"
#include "platform/system.h"

namespace pel::platform {

namespace {

std::unexpected<Error> ErrnoFail(const std::string& op, const std::string& path, int err) {
  return std::unexpected(ErrnoError(op, path, err));
}

}  // namespace

Status SyncDir(const std::string& dir) {
  PEL_ASSIGN_OR_RETURN(const Fd d, OpenDirPath(dir, O_RDONLY));
  // Some file systems cannot sync a folder; there is nothing more to do then.
  if (fsync(d.get()) != 0 && errno != EINVAL && errno != EROFS) return ErrnoFail("sync", dir, errno);
  return Ok();
}

Status WriteFileDurable(const std::string& path, const std::string& data) {
  return WriteFileDurable(path, [&](const WritePiece& write) { return write(data); });
}

Status WriteFileDurable(const std::string& path, const std::function<Status(const WritePiece&)>& produce,
                        const std::string& temp_path) {
  const std::string temp = temp_path.empty() ? path + ".tmp" : temp_path;
  auto written = [&]() -> Status {
    Fd file{open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (file.get() < 0) return ErrnoFail("open", temp, errno);
    PEL_TRY(produce([&](std::string_view piece) { return WriteAll(file.get(), temp, piece); }));
    if (fsync(file.get()) != 0) return ErrnoFail("sync", temp, errno);
    if (!file.Close()) return ErrnoFail("close", temp, errno);
    if (rename(temp.c_str(), path.c_str()) != 0) return ErrnoFail("rename", temp, errno);
    return Ok();
  }();
  if (!written) {
    unlink(temp.c_str());
    return written;
  }
  return SyncDir(ParentOf(path));
}

Status WriteFileReplacing(const std::string& path, std::string_view data) {
  const std::string temp = path + ".tmp";
  auto written = [&]() -> Status {
    Fd file{open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (file.get() < 0) return ErrnoFail("open", temp, errno);
    PEL_TRY(WriteAll(file.get(), temp, data));
    if (!file.Close()) return ErrnoFail("close", temp, errno);
    if (rename(temp.c_str(), path.c_str()) != 0) return ErrnoFail("rename", temp, errno);
    return Ok();
  }();
  if (!written) unlink(temp.c_str());
  return written;
}

Status AppendLinesDurable(const std::string& path, std::string_view lines) {
  Fd file{open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (file.get() < 0) return ErrnoFail("open", path, errno);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return ErrnoFail("stat", path, errno);
  std::string text(lines);
  if (st.st_size > 0 && !text.empty()) {
    char last = '\n';
    if (pread(file.get(), &last, 1, st.st_size - 1) != 1) return ErrnoFail("read", path, errno);
    if (last != '\n') text.insert(0, "\n");
  }
  PEL_TRY(WriteAll(file.get(), path, text));
  if (fsync(file.get()) != 0) return ErrnoFail("sync", path, errno);
  if (!file.Close()) return ErrnoFail("close", path, errno);
  if (st.st_size == 0) return SyncDir(ParentOf(path));
  return Ok();
}

Status MakeDir(const std::string& path, unsigned mode) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "mkdir"));
  if (mkdirat(at.dir, at.name.c_str(), mode) != 0) return ErrnoFail("mkdir", path, errno);
  return Ok();
}

namespace {

// For file systems without RENAME_NOREPLACE.
Status RenameNoReplaceFallback(const PathAt& from, const PathAt& to, const std::string& shown) {
  struct stat st {};
  if (fstatat(from.dir, from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoFail("rename", shown, errno);
  if (!S_ISDIR(st.st_mode)) {
    // link() refuses an existing name atomically; the source goes only once
    // the new name holds the same file.
    if (linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0) == 0) {
      if (unlinkat(from.dir, from.name.c_str(), 0) != 0) {
        const int err = errno;
        unlinkat(to.dir, to.name.c_str(), 0);
        return ErrnoFail("rename", shown, err);
      }
      return Ok();
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return ErrnoFail("rename", shown, errno);
  }
  struct stat existing {};
  if (fstatat(to.dir, to.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return ErrnoFail("rename", shown, EEXIST);
  if (errno != ENOENT) return ErrnoFail("rename", shown, errno);
  // A folder created at to between the check and here is replaced only when
  // it is empty: rename() refuses a non-empty target folder.
  if (renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) return ErrnoFail("rename", shown, errno);
  return Ok();
}

}  // namespace

Status RenameNoReplace(const std::string& from, const std::string& to) {
  const std::string shown = from + " " + to;
  PEL_ASSIGN_OR_RETURN(const PathAt source, ResolveAt(from, "rename"));
  PEL_ASSIGN_OR_RETURN(const PathAt target, ResolveAt(to, "rename"));
  if (renameat2(source.dir, source.name.c_str(), target.dir, target.name.c_str(), RENAME_NOREPLACE) == 0) return Ok();
  const int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return RenameNoReplaceFallback(source, target, shown);
  return ErrnoFail("rename", shown, err);
}

Status RemoveFile(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "remove"));
  if (unlinkat(at.dir, at.name.c_str(), 0) != 0) return ErrnoFail("remove", path, errno);
  return Ok();
}

Status RemoveEmptyDir(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "remove"));
  if (unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR) != 0) return ErrnoFail("remove", path, errno);
  return Ok();
}

namespace {

// Times an entry may turn from a folder into something else (or back) while
// it is removed before the removal gives up.
constexpr int kChangeRetries = 16;
// Folders kept open above the one being emptied; deeper trees open them
// again through "..", checked by identity.
constexpr size_t kKeptOpen = 8;

// The entries of a folder just opened: names, and kinds where the file
// system records them.
Result<std::vector<ListedEntry>> EntriesIn(const Folder& dir) {
  return ListDir(dir, ListDetail::Names, /*rewind=*/false).Complete();
}

// Gives a folder of the user that denies the user access (mode 000, as some
// tools leave their caches) search and write access back, so it can be
// emptied. Never follows a link. False when that is not the case or fails.
bool MakeAccessible(int dir, const std::string& name) {
  StatusOf st;
  if (StatAt(dir, name.c_str(), st) != 0 || !S_ISDIR(st.mode) || st.uid != geteuid()) return false;
  return fchmodat(dir, name.c_str(), (st.mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0;
}

// One removal of a tree: a depth-first descent through folder descriptors,
// on an explicit stack, so that neither depth nor path length matters and
// the descriptors held stay bounded. Every step goes through a folder's
// descriptor and never follows a link, so an entry that turns from a folder
// into a link between two steps is removed as a link, and a folder renamed
// meanwhile cannot redirect the removal.
class TreeRemoval {
 public:
  // uid: the user whose folders are opened up when they deny access.
  TreeRemoval(const std::string& path, int top, uint64_t dev, uid_t uid, bool* removed_any)
      : path_(path), top_(top), uid_(uid), dev_(dev), removed_any_(removed_any) {}

  // Removes name from the top folder; listed is its kind as a listing of
  // that folder gave it, a hint only.
  Status Run(const std::string& name, FileType listed = FileType::Other) {
    for (int retries = 0; retries <= kChangeRetries; ++retries) {
      PEL_ASSIGN_OR_RETURN(const bool removed, RemoveEntry(top_, name, retries == 0 ? listed : FileType::Other));
      if (removed) return Ok();
      if (frames_.empty()) continue;  // changed kind: take it as what it is now
      PEL_ASSIGN_OR_RETURN(const bool gone, EmptyAll());
      if (gone) return Ok();
    }
    return Changing(path_);
  }

 private:
  // One folder being emptied.
  struct Emptying {
    std::string name;                // in the folder above
    std::vector<ListedEntry> names;  // from its listing (kinds as listed)
    size_t next = 0;                 // names before it are gone
    int retries = 0;                 // entries that changed kind or were filled again meanwhile
  };

  // Removes name from the open folder dir when it is not a folder, or
  // enters it (pushing a frame) when it is. A name listed as a folder is
  // entered without trying to unlink it first; a listed kind is only a
  // hint, since every step checks what the name is now. True when nothing
  // is left to do for it; false when it was entered, or when it changed
  // kind and must be tried again (frames_ unchanged then).
  Result<bool> RemoveEntry(int dir, const std::string& name, FileType listed = FileType::Other) {
    if (listed != FileType::Directory) {
      if (unlinkat(dir, name.c_str(), 0) == 0) {
        NoteRemoved();
        return true;
      }
      const int err = errno;
      if (err == ENOENT) return true;
      if (err != EISDIR) return ErrnoFail("remove", Shown(name), err);
    }
    int err = 0;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    Fd child{openat(dir, name.c_str(), kFlags)};
    err = child.Valid() ? 0 : errno;
    if (err == EACCES && MakeAccessible(dir, name)) {
      child = Fd{openat(dir, name.c_str(), kFlags)};
      err = child.Valid() ? 0 : errno;
    }
    if (err == ENOENT) return true;
    if (err == ELOOP || err == ENOTDIR) return false;  // no longer a folder: unlink it as what it is now
    if (err != 0) return ErrnoFail("open", Shown(name), err);
    StatusOf st;
    if (StatAt(child.get(), "", st, AT_EMPTY_PATH) != 0) {
      err = errno;
      return ErrnoFail("stat", Shown(name), err);
    }
    // A mount point is a boundary whatever its device: below a bind mount
    // lie files of another folder, which are not this tree's to remove.
    if (st.dev != dev_ || st.mount_root)
      return Fail("remove " + Shown(name) + ": a file system is mounted there; left in place");
    // Read-only folders of the user are the user's to remove all the same;
    // the bits are added only on the folder held open.
    if (st.uid == uid_ && (st.mode & S_IRWXU) != S_IRWXU) fchmod(child.get(), (st.mode & 07777) | S_IRWXU);
    Folder folder(std::move(child), FileKey{st.dev, st.ino});
    auto entries = EntriesIn(folder);
    if (!entries) return Wrap("remove " + Shown(name), entries.error());
    frames_.push_back({name, std::move(*entries)});
    open_.Push(std::move(folder));
    return false;
  }

  // Empties and removes the entered folders, deepest first, up to the one
  // entered from the top. A folder is listed once, when it is entered; a
  // name added to it meanwhile makes its removal fail, and it is then
  // entered and listed again (a bounded number of times). False when the
  // top one could not be removed because it changed meanwhile and must be
  // taken again.
  Result<bool> EmptyAll() {
    while (!frames_.empty()) {
      Emptying& f = frames_.back();
      if (f.next < f.names.size()) {
        const ListedEntry& entry = f.names[f.next++];
        const std::string name = entry.name;
        const size_t depth = frames_.size();
        PEL_ASSIGN_OR_RETURN(const bool done, RemoveEntry(open_.Top().Descriptor().get(), name, entry.type));
        if (!done && frames_.size() == depth) PEL_TRY(Retry(name));
        continue;
      }
      PEL_ASSIGN_OR_RETURN(const bool removed, RemoveEmptied());
      if (!removed && frames_.empty()) return false;
    }
    return true;
  }

  // Removes the deepest folder, now empty, from the folder above it. False
  // when it was filled again or replaced meanwhile (it is then taken again).
  Result<bool> RemoveEmptied() {
    const std::string name = std::move(frames_.back().name);
    frames_.pop_back();
    if (auto up = open_.Pop(); !up) return Wrap("remove " + Shown(name), up.error());
    const int above = frames_.empty() ? top_ : open_.Top().Descriptor().get();
    if (unlinkat(above, name.c_str(), AT_REMOVEDIR) == 0) {
      NoteRemoved();
      return true;
    }
    const int err = errno;
    if (err == ENOENT) return true;
    if (err != ENOTEMPTY && err != EEXIST && err != ENOTDIR) return ErrnoFail("remove", Shown(name), err);
    if (!frames_.empty()) PEL_TRY(Retry(name));
    return false;
  }

  // Takes name again in the deepest folder, a bounded number of times, as
  // whatever it is now.
  Status Retry(const std::string& name) {
    Emptying& f = frames_.back();
    if (++f.retries > kChangeRetries) return Changing(Shown(name));
    f.names.push_back(ListedEntry{.name = name});
    return Ok();
  }

  void NoteRemoved() {
    if (removed_any_ != nullptr) *removed_any_ = true;
  }

  // The path of the deepest entered folder, and of an entry in it; built
  // only for messages (a deep tree would pay for it on every folder).
  std::string ShownFolder() const {
    std::string path = path_;
    for (size_t i = 1; i < frames_.size(); ++i) path += "/" + frames_[i].name;
    return path;
  }
  std::string Shown(const std::string& name) const { return frames_.empty() ? path_ : ShownFolder() + "/" + name; }

  static std::unexpected<Error> Changing(const std::string& path) {
    return Fail("remove " + path + ": it keeps changing while being removed");
  }

  const std::string& path_;
  const int top_;  // the folder holding the tree
  const uid_t uid_;
  const uint64_t dev_;
  bool* removed_any_;
  FolderStack open_{kKeptOpen};  // one folder per frame
  std::vector<Emptying> frames_;
};

// Large trees are emptied by several workers, each taking whole sub-folders
// of one folder in turn: below the first folder (at most kSplitDepth down)
// that holds several sub-folders, every sub-folder is removed by whichever
// worker takes it next, each with its own descent through descriptors from
// that folder. Whatever is left (files, the folders above, anything added
// meanwhile) goes in the serial removal that follows. Only ever an
// addition: a failure here ends the removal with that failure, as the
// serial removal would have.
constexpr int kSplitDepth = 3;
constexpr int kMaxWorkers = 4;

Status EmptyInParallel(const Folder& parent, const std::string& path, const std::string& name, uid_t uid,
                       bool* removed_any) {
  const int workers = std::min(LogicalProcessors(), kMaxWorkers);
  if (workers < 2) return Ok();
  // Folders the serial removal cannot open as they are (links, mounts,
  // folders that deny access) are left to it.
  auto opened = parent.Child(name);
  if (!opened) return Ok();
  Folder top = std::move(*opened);
  std::string shown = path;
  std::vector<std::string> subdirs;
  // A folder the serial removal would first open up is left to it.
  auto open_to_owner = [](const Folder& f) {
    struct stat fs {};
    return fstat(f.Descriptor().get(), &fs) == 0 && (fs.st_mode & S_IRWXU) == S_IRWXU;
  };
  for (int depth = 0;; ++depth) {
    if (!open_to_owner(top)) return Ok();
    auto entries = ListDir(top, ListDetail::Names, /*rewind=*/false).Complete();
    if (!entries) return Ok();
    subdirs.clear();
    for (const ListedEntry& e : *entries)
      if (e.IsDir()) subdirs.push_back(e.name);
    if (subdirs.size() >= 2) break;
    if (subdirs.empty() || depth == kSplitDepth) return Ok();
    auto next = top.Child(subdirs[0]);
    if (!next) return Ok();
    top = std::move(*next);
    shown += "/" + subdirs[0];
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::optional<Error> failure;
  std::vector<char> removed(static_cast<size_t>(workers), 0);
  auto work = [&](size_t worker) {
    bool any = false;
    while (!stop.load()) {
      const size_t i = next.fetch_add(1);
      if (i >= subdirs.size()) break;
      const std::string sub_path = shown + "/" + subdirs[i];
      Status done =
          TreeRemoval(sub_path, top.Descriptor().get(), top.Key().vol, uid, &any).Run(subdirs[i], FileType::Directory);
      if (!done) {
        stop = true;
        std::lock_guard lock(mu);
        if (!failure) failure = done.error();
      }
    }
    removed[worker] = any;
  };
  {
    std::vector<std::jthread> helpers;
    for (int w = 1; w < workers; ++w) helpers.emplace_back(work, static_cast<size_t>(w));
    work(0);
  }
  for (char any : removed)
    if (any && removed_any != nullptr) *removed_any = true;
  if (failure) return std::unexpected(*failure);
  return Ok();
}

}  // namespace

Status RemoveTree(const std::string& path, bool* removed_any) {
  const auto [parent_path, name] = SplitPath(path);
  if (name.empty() || name == "." || name == "..") return ErrnoFail("remove", path, EINVAL);
  auto parent_fd = OpenDirPath(parent_path, O_RDONLY | O_NOFOLLOW);
  if (!parent_fd) {
    if (parent_fd.error().kind == ErrorKind::NotExist) return Ok();
    return std::unexpected(parent_fd.error());
  }
  struct stat st {};
  if (fstat(parent_fd->get(), &st) != 0) return ErrnoFail("stat", parent_path, errno);
  const Folder parent(std::move(*parent_fd), FileKey{st.st_dev, st.st_ino});
  const uid_t uid = geteuid();
  PEL_TRY(EmptyInParallel(parent, path, name, uid, removed_any));
  return TreeRemoval(path, parent.Descriptor().get(), st.st_dev, uid, removed_any).Run(name);
}

Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes) {
  PEL_ASSIGN_OR_RETURN(const PathAt at, ResolveAt(path, "open"));
  Fd file{openat(at.dir, at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!file.Valid()) return ErrnoFail("open", path, errno);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return ErrnoFail("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Fail("read " + path + ": not a regular file");
  if (st.st_size > max_bytes) return Fail("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
  return ReadAll(file.get(), path, max_bytes);
}

}  // namespace pel::platform
