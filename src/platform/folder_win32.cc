/*
 * Gives Folder its Windows behaviour: folders are opened as handles with backup semantics, with
 * reparse points taken as themselves. Adopt checks each handle is a real folder and not a link or
 * junction before its volume and file id become its key. Child and ReadFile open names relative to
 * the folder's handle, and Child refuses a child on another volume, so a walk never crosses into
 * one. Parent cannot open ".." relatively, so it reopens the folder's current final path minus its
 * last element and compares that folder's key to the one the caller expects.
 */
#include <windows.h>
#include <winternl.h>

#include "platform/errors_win32.h"
#include "platform/folder.h"

namespace pel::platform {

namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE;

// Wraps an open folder after checking that it is a folder and no link.
Result<Folder> Adopt(Fd h, const std::string& name) {
  HandleInfo hi;
  if (const DWORD err = InfoOf(h.get(), hi); err != 0) return std::unexpected(WinError("stat", name, err));
  // A junction or symbolic link shows up here because the open held the reparse point itself
  // rather than its target.
  if (IsLinkTag(hi.attributes, hi.reparse_tag)) return Fail("open " + name + ": a link or junction; not followed");
  if (!(hi.attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(WinError("open", name, ERROR_DIRECTORY));
  return Folder(std::move(h), FileKey{hi.volume, hi.id});
}

}  // namespace

Result<Folder> Folder::Open(const std::string& path) {
  Fd h{CreateFileW(LongPath(path).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!h.Valid()) return std::unexpected(WinError("open", path, GetLastError()));
  return Adopt(std::move(h), path);
}

Result<Folder> Folder::Child(const std::string& name) const {
  Fd h;
  if (const DWORD err = OpenRelative(fd_.get(), name, kFolderAccess, FILE_DIRECTORY_FILE, h); err != 0)
    return std::unexpected(WinError("open", name, err));
  PEL_ASSIGN_OR_RETURN(Folder child, Adopt(std::move(h), name));
  // Adopt already refused links, so a different volume here means another volume is mounted at
  // that name.
  if (child.Key().vol != key_.vol) return Fail(name + ": a file system is mounted there");
  return child;
}

Result<Folder> Folder::ChildListed(const std::string& name, const FileKey&) const { return Child(name); }

Result<std::string> Folder::ReadFile(const std::string& name, int64_t max_bytes) const {
  Fd h;
  if (const DWORD err = OpenRelative(fd_.get(), name, FILE_GENERIC_READ, FILE_NON_DIRECTORY_FILE, h); err != 0)
    return std::unexpected(WinError("open", name, err));
  HandleInfo hi;
  if (const DWORD err = InfoOf(h.get(), hi); err != 0) return std::unexpected(WinError("stat", name, err));
  // A link opened as itself, or a pipe or device: not a file's content.
  if (GetFileType(h.get()) != FILE_TYPE_DISK || IsLinkTag(hi.attributes, hi.reparse_tag) ||
      (hi.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Fail("read " + name + ": not a regular file");
  if (hi.length > max_bytes) return Fail("read " + name + ": larger than " + std::to_string(max_bytes) + " bytes");
  return ReadAll(h.get(), name, max_bytes);
}

Result<Folder> Folder::Parent(const FileKey& expected) const {
  // The native API opens nothing relative by ".."; the folder's own path,
  // as the system reports it now, gives its parent.
  std::wstring self(512, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(fd_.get(), self.data(), static_cast<DWORD>(self.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::unexpected(WinError("open", "..", GetLastError()));
    // When n is below the buffer size it is the length written without the terminator; otherwise
    // it is the size needed with the terminator, so the buffer grows and the call is repeated.
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(n + 1);
  }
  const size_t sep = self.find_last_of(L'\\');
  if (sep == std::wstring::npos) return Fail("open ..: the folder has no parent");
  std::wstring parent = self.substr(0, sep);
  // A drive root such as C: gets its backslash back, as C: alone names the drive's current folder
  // rather than its root.
  if (parent.size() > 0 && parent.back() == L':') parent += L'\\';
  PEL_ASSIGN_OR_RETURN(Folder up, Open(ShortForm(parent)));
  if (!(up.Key() == expected)) return Fail("the folder was moved while it was read");
  return up;
}

Result<Folder> Folder::Duplicate() const {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), fd_.get(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return std::unexpected(WinError("duplicate", GetLastError()));
  return Folder(Fd{copy}, key_);
}

size_t FoldersKeptOpen(int /*workers*/) {
  // Handles are limited only by memory.
  return 8;
}

}  // namespace pel::platform
