#include <windows.h>

#include "platform/errors_win32.h"
#include "platform/lock.h"

namespace pel::platform {

namespace {

// Where the system deletes only the legacy way, a removed lock file keeps
// its name until its last handle closes, and refuses openers meanwhile
// ("access denied"). The handles left are those of waiters, which close
// them as soon as they find their file removed, so an opener waits that out
// for a while before it takes the refusal for what it says.
constexpr int kPendingTries = 400;
constexpr DWORD kPendingPauseMs = 5;

Result<Fd> OpenLockFile(const std::string& path, bool transient) {
  const std::wstring long_path = LongPath(path);
  // A transient file is removed through its holder's handle.
  const DWORD access = GENERIC_READ | GENERIC_WRITE | (transient ? DELETE : 0);
  for (int tries = 1;; ++tries) {
    Fd file{CreateFileW(long_path.c_str(), access, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.Valid()) return file;
    const DWORD err = GetLastError();
    if (!transient || err != ERROR_ACCESS_DENIED || tries >= kPendingTries)
      return std::unexpected(WinError("open", path, err));
    Sleep(kPendingPauseMs);
  }
}

// True while the open file is the one path names: the holder before may
// have removed it (and another made a new one) while this one waited.
bool StillNamed(HANDLE held, const std::string& path) {
  const Fd named{CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!named.Valid()) return false;
  HandleInfo held_info, named_info;
  return InfoOf(held, held_info) == 0 && InfoOf(named.get(), named_info) == 0 &&
         held_info.volume == named_info.volume && held_info.id == named_info.id;
}

void Unlock(HANDLE h) {
  OVERLAPPED at{};
  UnlockFileEx(h, 0, 1, 0, &at);
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path, bool transient) {
  for (;;) {
    PEL_ASSIGN_OR_RETURN(Fd file, OpenLockFile(path, transient));
    OVERLAPPED at{};
    // One byte at offset 0 of every holder's own handle: handles exclude
    // each other, in one process or several.
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
      return std::unexpected(WinError("lock", path, GetLastError()));
    if (!transient || StillNamed(file.get(), path)) return FileLock(std::move(file), path, transient);
    Unlock(file.get());
  }
}

FileLock::~FileLock() {
  if (!file_.Valid()) return;
  // Removed while still held, as on POSIX: a waiter that gets the lock
  // afterwards sees that its file is gone and takes the next one. Where the
  // system has POSIX semantics the name goes at once; elsewhere when the
  // waiters have let go of it. A failure leaves the file for the next
  // holder, which is all a lock file costs.
  if (transient_) (void)DeleteByHandle(file_.get(), FILE_ATTRIBUTE_NORMAL);
  Unlock(file_.get());
  file_.Close();
}

}  // namespace pel::platform
