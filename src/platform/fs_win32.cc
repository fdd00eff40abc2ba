/*
 * Implements fs.h on Windows with handles opened through LongPath, so long paths reach the system
 * whole. Lstat opens the path itself, reparse point included, and takes type, sizes, time and
 * volume and file id from InfoOf. RealPath opens with links followed and asks the system for the
 * final normalized path. FileReader reads in pieces of at most 1 GiB, and MakeDirs creates each
 * missing prefix below the volume in turn.
 */
#include <windows.h>

#include <limits>

#include "platform/errors_win32.h"
#include "platform/fs.h"

namespace pel::platform {

namespace {

// Opens the path itself, a reparse point included, for its attributes.
Fd OpenNoFollow(const std::string& path, DWORD access) {
  return Fd{CreateFileW(LongPath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
}

// Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed to its target; sequential scan hints
// front-to-back reading.
Result<Fd> OpenForReading(const std::string& path) {
  Fd file{CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (!file.Valid()) return std::unexpected(WinError("open", path, GetLastError()));
  return file;
}

}  // namespace

Result<FileInfo> Lstat(const std::string& path) {
  Fd h = OpenNoFollow(path, FILE_READ_ATTRIBUTES);
  if (!h.Valid()) return std::unexpected(WinError("lstat", path, GetLastError()));
  HandleInfo hi;
  if (const DWORD err = InfoOf(h.get(), hi); err != 0) return std::unexpected(WinError("lstat", path, err));
  FileInfo info;
  // Only reparse tags that IsLinkTag accepts count as links; other reparse points keep their real
  // type.
  info.is_link = IsLinkTag(hi.attributes, hi.reparse_tag);
  if (info.is_link)
    info.type = FileType::Symlink;
  else if (hi.attributes & FILE_ATTRIBUTE_DIRECTORY)
    info.type = FileType::Directory;
  else if (GetFileType(h.get()) == FILE_TYPE_DISK)
    info.type = FileType::Regular;
  info.length = hi.length;
  info.allocated = hi.allocated;
  info.mtime = FromFileTime(hi.mtime_100ns);
  info.device = hi.volume;
  info.inode = hi.id;
  // The volume serial serves as mount_id, so two paths on one volume count as renamable into each
  // other.
  info.mount_id = hi.volume;
  // Access on Windows is granted by lists, not by an owner's bits; what the
  // user may not change fails on its own.
  info.owned_by_user = true;
  return info;
}

Result<std::string> RealPath(const std::string& path) {
  Fd h{CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!h.Valid()) return std::unexpected(WinError("realpath", path, GetLastError()));
  std::wstring final(512, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::unexpected(WinError("realpath", path, GetLastError()));
    // Same growth as for any final path: a too-small buffer gets n, which then includes the
    // terminator, and the call repeats.
    if (n < final.size()) {
      final.resize(n);
      return ShortForm(final);
    }
    final.resize(n + 1);
  }
}

bool NotExist(const std::string& path) {
  auto info = Lstat(path);
  return !info && info.error().kind == ErrorKind::NotExist;
}

Result<std::string> ReadFile(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(const Fd file, OpenForReading(path));
  return ReadAll(file.get(), path, std::numeric_limits<int64_t>::max());
}

Result<FileReader> FileReader::Open(const std::string& path) {
  PEL_ASSIGN_OR_RETURN(Fd file, OpenForReading(path));
  return FileReader(std::move(file), path);
}

Result<size_t> FileReader::Read(char* buffer, size_t size) {
  DWORD got = 0;
  // A single read takes a DWORD length, so a request is cut to 1 GiB (1 << 30) and the caller
  // reads again for the rest.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(file_.get(), buffer, want, &got, nullptr)) {
    const DWORD err = GetLastError();
    // End of file and a pipe whose writer closed both read as 0, the end.
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(WinError("read", path_, err));
  }
  return static_cast<size_t>(got);
}

Status MakeDirs(const std::string& path, unsigned /*mode*/) {
  const std::wstring full = LongPath(path);
  // The prefix and the volume (\\?\C:\ or \\?\UNC\server\share\) exist.
  size_t start = full.starts_with(LR"(\\?\UNC\)") ? full.find(L'\\', full.find(L'\\', 8) + 1) : full.find(L'\\', 4);
  // No separator after the volume means nothing below it to create.
  if (start == std::wstring::npos) return Ok();
  while (start < full.size()) {
    size_t end = full.find(L'\\', start + 1);
    if (end == std::wstring::npos) end = full.size();
    const std::wstring prefix = full.substr(0, end);
    // Each prefix is created in turn; for \\?\C:\a\b that is \\?\C:\a, then \\?\C:\a\b.
    if (!CreateDirectoryW(prefix.c_str(), nullptr)) {
      const DWORD err = GetLastError();
      // err was saved first, since reading the attributes can change the last error.
      const DWORD attributes = GetFileAttributesW(prefix.c_str());
      // Access denied is let through to the attribute check, so an existing folder counts as done
      // whichever error the create reported.
      if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED)
        return std::unexpected(WinError("mkdir", ShortForm(prefix), err));
      if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(WinError("mkdir", ShortForm(prefix), err));
      // An existing prefix that is a file fails as not a folder.
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(WinError("mkdir", ShortForm(prefix), ERROR_DIRECTORY));
    }
    start = end;
  }
  return Ok();
}

}  // namespace pel::platform
