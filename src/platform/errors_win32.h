// Helpers shared by the Windows platform files: UTF-8 and UTF-16 text,
// paths in the form that lifts the length limit, Win32 error codes as
// Errors, and handle-relative opening through the native API.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "platform/fd.h"

namespace pel::platform {

// Others may read, write, rename and delete what is open: the program never
// locks the user's files.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The path for the file API: made absolute against the working folder,
// "/" turned into "\", and prefixed with \\?\ (\\?\UNC\ for a share) so
// that its length is not limited to MAX_PATH.
std::wstring LongPath(const std::string& path);
// The reverse for a path the system reports: the prefix dropped.
std::string ShortForm(std::wstring_view path);

ErrorKind KindOfWinError(DWORD err);
// "op path: system message", with the message's first letter lower-cased
// and its final stop dropped.
Error WinError(const std::string& op, const std::string& path, DWORD err);
// "op: system message", for a failure on an open handle.
Error WinError(const std::string& op, DWORD err);

// An NTSTATUS of the native API as a Win32 error code.
DWORD WinErrorOfStatus(long status);

// Opens name (one element, no separator) relative to the open folder dir
// with the native API, never following a reparse point: access and options
// as NtCreateFile takes them (FILE_OPEN_REPARSE_POINT is always added).
// Returns 0 with the handle in out, or the Win32 error code.
DWORD OpenRelative(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG options, Fd& out);

// What the system tells of an open file or folder.
struct HandleInfo {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  int64_t length = 0;
  int64_t allocated = 0;
  int64_t mtime_100ns = 0;  // FILETIME: 100 ns since 1601
  uint64_t volume = 0;      // volume serial number
  uint64_t id = 0;          // file index on that volume
};
// 0 with out filled, or the Win32 error code.
DWORD InfoOf(HANDLE h, HandleInfo& out);

// A reparse point that is a link for this program: every tag but the ones
// that mark a plain file (deduplicated files and AF_UNIX sockets).
bool IsLinkTag(DWORD attributes, DWORD tag);

// FILETIME ticks (100 ns since 1601) as a time point.
TimePoint FromFileTime(int64_t ticks);

// Writes all of data to the handle.
Status WriteAll(HANDLE h, const std::string& path, std::string_view data);
// Reads the handle to its end; fails once more than max_bytes arrived.
Result<std::string> ReadAll(HANDLE h, const std::string& path, int64_t max_bytes);

}  // namespace pel::platform
