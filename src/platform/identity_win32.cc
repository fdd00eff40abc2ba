/*
 * Opens the path with backup semantics so that folders open too, follows links, and returns the
 * volume serial and file id that InfoOf reads, failing with the open or status error.
 */
#include <windows.h>

#include "platform/errors_win32.h"
#include "platform/identity.h"

namespace pel::platform {

Result<FileKey> ResolvedIdentity(const std::string& path) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT the system follows every link.
  Fd h{CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!h.Valid()) return std::unexpected(WinError("stat", path, GetLastError()));
  HandleInfo hi;
  if (const DWORD err = InfoOf(h.get(), hi); err != 0) return std::unexpected(WinError("stat", path, err));
  return FileKey{hi.volume, hi.id};
}

}  // namespace pel::platform
