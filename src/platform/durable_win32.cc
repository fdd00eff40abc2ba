#include <windows.h>
#include <winternl.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/durable.h"
#include "platform/errors_win32.h"
#include "platform/folder.h"
#include "platform/listing.h"

namespace pel::platform {

namespace {

std::unexpected<Error> WinFail(const std::string& op, const std::string& path, DWORD err) {
  return std::unexpected(WinError(op, path, err));
}

// The folder holding path and path's last element, from the text alone.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
  const size_t sep = path.find_last_of("\\/", end - 1);
  if (sep == std::string::npos) return {".", path.substr(0, end)};
  std::string parent = path.substr(0, sep);
  if (parent.empty() || parent.back() == ':') parent += '\\';
  return {parent, path.substr(sep + 1, end - sep - 1)};
}

}  // namespace

Status SyncDir(const std::string& dir) {
  Fd h{CreateFileW(LongPath(dir).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!h.Valid()) return WinFail("sync", dir, GetLastError());
  // Where the system will not flush a folder (a file system without the
  // call, or a folder handle it refuses it on), what this program changes in
  // folders is durable already: renames are made with write-through and the
  // file system journals its folders.
  if (!FlushFileBuffers(h.get())) {
    const DWORD err = GetLastError();
    if (err != ERROR_INVALID_FUNCTION && err != ERROR_ACCESS_DENIED) return WinFail("sync", dir, err);
  }
  return Ok();
}

Status WriteFileDurable(const std::string& path, const std::string& data) {
  return WriteFileDurable(path, [&](const WritePiece& write) { return write(data); });
}

Status WriteFileDurable(const std::string& path, const std::function<Status(const WritePiece&)>& produce,
                        const std::string& temp_path) {
  const std::string temp = temp_path.empty() ? path + ".tmp" : temp_path;
  const std::wstring wide_temp = LongPath(temp);
  auto written = [&]() -> Status {
    Fd file{CreateFileW(wide_temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.Valid()) return WinFail("open", temp, GetLastError());
    PEL_TRY(produce([&](std::string_view piece) { return WriteAll(file.get(), temp, piece); }));
    if (!FlushFileBuffers(file.get())) return WinFail("sync", temp, GetLastError());
    if (!file.Close()) return WinFail("close", temp, GetLastError());
    if (!MoveFileExW(wide_temp.c_str(), LongPath(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return WinFail("rename", temp, GetLastError());
    return Ok();
  }();
  if (!written) {
    DeleteFileW(wide_temp.c_str());
    return written;
  }
  return SyncDir(SplitPath(path).first);
}

Status WriteFileReplacing(const std::string& path, std::string_view data) {
  const std::string temp = path + ".tmp";
  const std::wstring wide_temp = LongPath(temp);
  auto written = [&]() -> Status {
    Fd file{CreateFileW(wide_temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.Valid()) return WinFail("open", temp, GetLastError());
    PEL_TRY(WriteAll(file.get(), temp, data));
    if (!file.Close()) return WinFail("close", temp, GetLastError());
    if (!MoveFileExW(wide_temp.c_str(), LongPath(path).c_str(), MOVEFILE_REPLACE_EXISTING))
      return WinFail("rename", temp, GetLastError());
    return Ok();
  }();
  if (!written) DeleteFileW(wide_temp.c_str());
  return written;
}

Status AppendLinesDurable(const std::string& path, std::string_view lines) {
  Fd file{CreateFileW(LongPath(path).c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!file.Valid()) return WinFail("open", path, GetLastError());
  HandleInfo hi;
  if (const DWORD err = InfoOf(file.get(), hi); err != 0) return WinFail("stat", path, err);
  if (IsLinkTag(hi.attributes, hi.reparse_tag)) return Fail("open " + path + ": a link; not followed");
  std::string text(lines);
  if (hi.length > 0 && !text.empty()) {
    char last = '\n';
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(hi.length - 1);
    at.OffsetHigh = static_cast<DWORD>((hi.length - 1) >> 32);
    DWORD got = 0;
    if (!::ReadFile(file.get(), &last, 1, &got, &at) || got != 1) return WinFail("read", path, GetLastError());
    if (last != '\n') text.insert(0, "\n");
  }
  PEL_TRY(WriteAll(file.get(), path, text));
  if (!FlushFileBuffers(file.get())) return WinFail("sync", path, GetLastError());
  if (!file.Close()) return WinFail("close", path, GetLastError());
  if (hi.length == 0) return SyncDir(SplitPath(path).first);
  return Ok();
}

Status MakeDir(const std::string& path, unsigned /*mode*/) {
  if (!CreateDirectoryW(LongPath(path).c_str(), nullptr)) return WinFail("mkdir", path, GetLastError());
  return Ok();
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused, and
  // without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of
  // copying.
  if (!MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return WinFail("rename", from + " " + to, GetLastError());
  return Ok();
}

Status RemoveFile(const std::string& path) {
  Fd h{CreateFileW(LongPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!h.Valid()) return WinFail("remove", path, GetLastError());
  HandleInfo hi;
  if (const DWORD err = InfoOf(h.get(), hi); err != 0) return WinFail("remove", path, err);
  if ((hi.attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLinkTag(hi.attributes, hi.reparse_tag))
    return Fail("remove " + path + ": is a folder");
  if (const DWORD err = DeleteByHandle(h.get(), hi.attributes); err != 0) return WinFail("remove", path, err);
  return Ok();
}

Status RemoveEmptyDir(const std::string& path) {
  if (!RemoveDirectoryW(LongPath(path).c_str())) return WinFail("remove", path, GetLastError());
  return Ok();
}

namespace {

// A folder found not empty after its listed entries went is listed again
// after these pauses: what holds it (a scanner or indexer with a file open,
// where deletion has no POSIX semantics) usually lets go within a moment.
constexpr std::array<std::chrono::milliseconds, 5> kNotEmptyPauses{
    std::chrono::milliseconds(10), std::chrono::milliseconds(20), std::chrono::milliseconds(40),
    std::chrono::milliseconds(80), std::chrono::milliseconds(160)};

// One removal of a tree: a depth-first descent on an explicit stack, where
// every entry is opened relative to the handle of the folder holding it and
// never through a reparse point (a link or junction met anywhere is removed
// as itself). An entry is entered only when its listing and the opened
// handle agree that it is a folder and no link, with the same file id: a
// system that follows a link on opening (a network server, wine) shows the
// target only to the handle, and a folder swapped in meanwhile differs in
// its id. So nothing outside the tree is ever touched.
class TreeRemoval {
 public:
  TreeRemoval(std::string path, uint64_t volume, bool* removed_any)
      : path_(std::move(path)), volume_(volume), removed_any_(removed_any) {}

  Status Run(HANDLE top, const std::string& name) {
    PEL_ASSIGN_OR_RETURN(const bool removed, RemoveEntry(top, name, nullptr));
    if (removed) return Ok();
    return EmptyAll();
  }

 private:
  // One folder being emptied, held open (with delete access) until it goes.
  struct Emptying {
    std::string name;  // in the folder above
    Folder folder;
    DWORD attributes = 0;
    std::vector<ListedEntry> entries;
    size_t next = 0;     // entries before it are gone
    size_t retries = 0;  // times it was found not empty after that
  };

  // Removes name from the open folder dir when it is not a folder, or
  // enters it (pushing a frame) when it is. listed is what the listing of
  // dir said of it (none for the top). True when nothing is left to do for
  // it.
  Result<bool> RemoveEntry(HANDLE dir, const std::string& name, const ListedEntry* listed) {
    Fd h;
    constexpr ACCESS_MASK kAccess = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    DWORD err = OpenRelative(dir, name, kAccess, 0, h);
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return true;
    if (err != 0) return WinFail("open", Shown(name), err);
    HandleInfo hi;
    if ((err = InfoOf(h.get(), hi)) != 0) return WinFail("stat", Shown(name), err);
    const bool link = IsLinkTag(hi.attributes, hi.reparse_tag);
    const bool folder = (hi.attributes & FILE_ATTRIBUTE_DIRECTORY) && !link;
    if ((listed != nullptr && listed->link && !link) || !OpenedAsNamed(h.get(), dir, name))
      return Fail("remove " + Shown(name) + ": a link the system follows when it is opened; left in place");
    if (!folder) {
      if ((err = DeleteByHandle(h.get(), hi.attributes)) != 0) return WinFail("remove", Shown(name), err);
      NoteRemoved();
      return true;
    }
    if (listed != nullptr && (!listed->IsDir() || listed->key.id != hi.id))
      return Fail("remove " + Shown(name) + ": changed while it was removed; left in place");
    if (hi.volume != volume_) return Fail("remove " + Shown(name) + ": another volume is mounted there; left in place");
    Folder entered(std::move(h), FileKey{hi.volume, hi.id});
    auto entries = ListDir(entered, ListDetail::Names, /*rewind=*/false).Complete();
    if (!entries) return Wrap("remove " + Shown(name), entries.error());
    frames_.push_back({name, std::move(entered), hi.attributes, std::move(*entries)});
    return false;
  }

  // Empties and removes the entered folders, deepest first. A folder is
  // listed when it is entered; one still not empty is listed again after a
  // pause, a bounded number of times.
  Status EmptyAll() {
    while (!frames_.empty()) {
      Emptying& f = frames_.back();
      if (f.next < f.entries.size()) {
        const ListedEntry listed = f.entries[f.next++];
        PEL_TRY(RemoveEntry(f.folder.Descriptor().get(), listed.name, &listed));
        continue;
      }
      const DWORD err = DeleteByHandle(f.folder.Descriptor().get(), f.attributes);
      if (err == ERROR_DIR_NOT_EMPTY) {
        if (f.retries == kNotEmptyPauses.size())
          return Fail("remove " + ShownFolder() + ": it keeps changing while being removed");
        std::this_thread::sleep_for(kNotEmptyPauses[f.retries++]);
        auto entries = ListDir(f.folder, ListDetail::Names, /*rewind=*/true).Complete();
        if (!entries) return Wrap("remove " + ShownFolder(), entries.error());
        f.entries = std::move(*entries);
        f.next = 0;
        continue;
      }
      if (err != 0) return WinFail("remove", ShownFolder(), err);
      frames_.pop_back();  // its handle closes, and the folder goes
      NoteRemoved();
    }
    return Ok();
  }

  void NoteRemoved() {
    if (removed_any_ != nullptr) *removed_any_ = true;
  }

  // The path of the deepest entered folder, and of an entry in it; built
  // only for messages.
  std::string ShownFolder() const {
    std::string path = path_;
    for (size_t i = 1; i < frames_.size(); ++i) path += "\\" + frames_[i].name;
    return path;
  }
  std::string Shown(const std::string& name) const { return frames_.empty() ? path_ : ShownFolder() + "\\" + name; }

  const std::string path_;
  const uint64_t volume_;
  bool* removed_any_;
  std::vector<Emptying> frames_;
};

}  // namespace

Status RemoveTree(const std::string& path, bool* removed_any) {
  const auto [parent_path, name] = SplitPath(path);
  if (name.empty() || name == "." || name == "..") return WinFail("remove", path, ERROR_INVALID_NAME);
  auto parent = Folder::Open(parent_path);
  if (!parent) {
    if (parent.error().kind == ErrorKind::NotExist) return Ok();
    return std::unexpected(parent.error());
  }
  return TreeRemoval(path, parent->Key().vol, removed_any).Run(parent->Descriptor().get(), name);
}

Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes) {
  Fd file{CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!file.Valid()) return WinFail("open", path, GetLastError());
  HandleInfo hi;
  if (const DWORD err = InfoOf(file.get(), hi); err != 0) return WinFail("stat", path, err);
  const bool regular = !(hi.attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLinkTag(hi.attributes, hi.reparse_tag) &&
                       GetFileType(file.get()) == FILE_TYPE_DISK;
  if (!regular) return Fail("read " + path + ": not a regular file");
  if (hi.length > max_bytes) return Fail("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
  return ReadAll(file.get(), path, max_bytes);
}

}  // namespace pel::platform
