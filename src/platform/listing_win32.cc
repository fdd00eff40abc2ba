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

bool isDotOrDotDot(const wchar_t* name, size_t length) {
  return (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
}

void addEntry(const FILE_ID_BOTH_DIR_INFO& rec, uint64_t volume, Listing& out) {
  const size_t length = rec.FileNameLength / sizeof(wchar_t);
  if (isDotOrDotDot(rec.FileName, length)) return;
  ListedEntry& e = out.entries.emplace_back();
  e.name = Utf8(std::wstring_view(rec.FileName, length));
  // For a reparse point the record's EA size field holds its tag.
  e.link = IsLinkTag(rec.FileAttributes, rec.EaSize);
  if (e.link)
    e.type = FileType::Symlink;
  else if (rec.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    e.type = FileType::Directory;
  else
    e.type = FileType::Regular;
  e.size = rec.AllocationSize.QuadPart;
  e.mtime = FromFileTime(rec.LastWriteTime.QuadPart);
  e.key = FileKey{volume, static_cast<uint64_t>(rec.FileId.QuadPart)};
}

// Reads the open folder h, on the given volume, from its start into out;
// shown is its path for messages (empty: messages name no path). Every
// record carries what a status read would give, so both details cost the
// same.
void listInto(HANDLE h, uint64_t volume, const std::string& shown, bool rewind, Listing& out) {
  PooledBuffer buf;
  FILE_INFO_BY_HANDLE_CLASS info_class = rewind ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(h, info_class, buf.data(), kListingBufferSize)) {
      const DWORD err = GetLastError();
      if (err != ERROR_NO_MORE_FILES) out.error = shown.empty() ? WinError("list", err) : WinError("list", shown, err);
      return;
    }
    info_class = FileIdBothDirectoryInfo;
    for (size_t off = 0;;) {
      const auto* rec = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.data() + off);
      addEntry(*rec, volume, out);
      if (rec->NextEntryOffset == 0) break;
      off += rec->NextEntryOffset;
    }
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
  listInto(folder->fd().get(), folder->key().vol, dir, /*rewind=*/false, out);
  return out;
}

Listing ListDir(const Folder& dir, ListDetail /*detail*/, bool rewind) {
  Listing out;
  listInto(dir.fd().get(), dir.key().vol, "", rewind, out);
  return out;
}

}  // namespace pel::platform
