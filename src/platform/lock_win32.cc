#include <windows.h>

#include "platform/errors_win32.h"
#include "platform/lock.h"

namespace pel::platform {

Result<FileLock> FileLock::Acquire(const std::string& path, bool transient) {
  Fd file{CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.Valid()) return std::unexpected(WinError("open", path, GetLastError()));
  OVERLAPPED at{};
  // One byte at offset 0 of every holder's own handle: handles exclude each
  // other, in one process or several.
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
    return std::unexpected(WinError("lock", path, GetLastError()));
  return FileLock(std::move(file), path, transient);
}

FileLock::~FileLock() {
  if (!file_.Valid()) return;
  OVERLAPPED at{};
  UnlockFileEx(file_.get(), 0, 1, 0, &at);
  file_.Close();
}

}  // namespace pel::platform
