#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/buffer_pool.h"
#include "platform/errors_win32.h"
#include "platform/folder.h"
#include "platform/listing.h"

namespace pel::platform {

namespace {

bool IsDotOrDotDot(const wchar_t* name, size_t length) {
  return (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
}

// The record's reparse tag: FILE_ID_EXTD_DIR_INFO names it; in
// FILE_ID_BOTH_DIR_INFO the EA size field holds it for a reparse point.
DWORD TagOf(const FILE_ID_EXTD_DIR_INFO& rec) { return rec.ReparsePointTag; }
DWORD TagOf(const FILE_ID_BOTH_DIR_INFO& rec) { return rec.EaSize; }
uint64_t IdOf(const FILE_ID_EXTD_DIR_INFO& rec) { return FileIdOf(rec.FileId); }
uint64_t IdOf(const FILE_ID_BOTH_DIR_INFO& rec) { return static_cast<uint64_t>(rec.FileId.QuadPart); }

template <typename Record>
void AddEntry(const Record& rec, uint64_t volume, Listing& out) {
  const size_t length = rec.FileNameLength / sizeof(wchar_t);
  if (IsDotOrDotDot(rec.FileName, length)) return;
  ListedEntry& e = out.entries.emplace_back();
  e.name = Utf8(std::wstring_view(rec.FileName, length));
  e.link = IsLinkTag(rec.FileAttributes, TagOf(rec));
  if (e.link)
    e.type = FileType::Symlink;
  else if (rec.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    e.type = FileType::Directory;
  else
    e.type = FileType::Regular;
  e.size = rec.AllocationSize.QuadPart;
  e.mtime = FromFileTime(rec.LastWriteTime.QuadPart);
  e.key = FileKey{volume, IdOf(rec)};
}

template <typename Record>
void AddRecords(const char* buf, uint64_t volume, Listing& out) {
  for (size_t off = 0;;) {
    const auto* rec = reinterpret_cast<const Record*>(buf + off);
    AddEntry(*rec, volume, out);
    if (rec->NextEntryOffset == 0) break;
    off += rec->NextEntryOffset;
  }
}

// The classes that list a folder: with 128-bit file ids (Windows 8 and
// later, where the file system has them), else with the 64-bit index.
struct ListClasses {
  FILE_INFO_BY_HANDLE_CLASS first, next;
};
constexpr ListClasses kExtdClasses{FileIdExtdDirectoryRestartInfo, FileIdExtdDirectoryInfo};
constexpr ListClasses kBothClasses{FileIdBothDirectoryRestartInfo, FileIdBothDirectoryInfo};

bool ClassUnsupported(DWORD err) {
  return err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
         err == ERROR_CALL_NOT_IMPLEMENTED || err == ERROR_INVALID_LEVEL;
}

// Reads the open folder h, on the given volume, from its start into out;
// shown is its path for messages (empty: messages name no path). Every
// record carries what a status read would give, so both details cost the
// same.
void ListInto(HANDLE h, uint64_t volume, const std::string& shown, bool rewind, Listing& out) {
  PooledBuffer buf;
  ListClasses classes = kExtdClasses;
  // The first read rewinds when asked; a file system that lacks the
  // extended records refuses that first read, and is read again with the
  // older ones from the start.
  FILE_INFO_BY_HANDLE_CLASS info_class = rewind ? classes.first : classes.next;
  bool first = true;
  for (;;) {
    if (!GetFileInformationByHandleEx(h, info_class, buf.data(), kListingBufferSize)) {
      const DWORD err = GetLastError();
      if (first && classes.next == kExtdClasses.next && ClassUnsupported(err)) {
        classes = kBothClasses;
        info_class = classes.first;
        continue;
      }
      if (err != ERROR_NO_MORE_FILES) out.error = shown.empty() ? WinError("list", err) : WinError("list", shown, err);
      return;
    }
    first = false;
    info_class = classes.next;
    if (classes.next == kExtdClasses.next)
      AddRecords<FILE_ID_EXTD_DIR_INFO>(buf.data(), volume, out);
    else
      AddRecords<FILE_ID_BOTH_DIR_INFO>(buf.data(), volume, out);
  }
}

}  // namespace

Result<std::vector<ListedEntry>> Listing::Complete() && {
  if (error) return std::unexpected(std::move(*error));
  return std::move(entries);
}

Listing ListDir(const std::string& dir, ListDetail /*detail*/) {
  Listing out;
  auto folder = Folder::Open(dir);
  if (!folder) {
    out.error = folder.error();
    return out;
  }
  ListInto(folder->Descriptor().get(), folder->Key().vol, dir, /*rewind=*/false, out);
  return out;
}

Listing ListDir(const Folder& dir, ListDetail /*detail*/, bool rewind) {
  Listing out;
  ListInto(dir.Descriptor().get(), dir.Key().vol, "", rewind, out);
  return out;
}

}  // namespace pel::platform
