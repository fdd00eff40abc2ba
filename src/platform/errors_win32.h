// Helpers shared by the Windows platform files (UTF-16 text from utf16.h),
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
#include "platform/utf16.h"

namespace pel::platform {

// Others may read, write, rename and delete what is open: the program never
// locks the user's files.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path for the file API: made absolute against the working folder,
// "/" turned into "\", and prefixed with \\?\ (\\?\UNC\ for a share) so
// that its length is not limited to MAX_PATH.
std::wstring LongPath(const std::string& path);
// The same against a given working folder, from the text alone: "." and
// ".." are resolved, every other element is kept as it is, so a name with
// trailing dots or spaces, or a device name such as "aux", stays the name of
// a file in its folder (as the listing reported it). A path already in the
// \\?\ or \\.\ form is left alone.
std::wstring LongPathFrom(std::wstring path, std::wstring_view working_dir);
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

// False when the open handle h is not the entry name of the open folder
// dir by the names the system keeps for both: a system that follows links
// on its own when opening (wine, a network server) gave the link's target.
// True where the system tells no names.
bool OpenedAsNamed(HANDLE h, HANDLE dir, const std::string& name);

// What the system tells of an open file or folder.
struct HandleInfo {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  int64_t length = 0;
  int64_t allocated = 0;
  int64_t mtime_100ns = 0;  // FILETIME: 100 ns since 1601
  uint64_t volume = 0;      // volume serial number
  uint64_t id = 0;          // FileIdOf the file's id on that volume
};
// 0 with out filled, or the Win32 error code.
DWORD InfoOf(HANDLE h, HandleInfo& out);

// A reparse point that is a link for this program: symbolic links,
// junctions (mount points), every other tag that stands for another name,
// and a reparse point whose tag is not told.
// The rest (cloud placeholders, deduplicated, compressed and WIM-backed
// files, AF_UNIX sockets...) are plain files and folders of their own.
bool IsLinkTag(DWORD attributes, DWORD tag);

// A file's 128-bit id (FILE_ID_INFO) in the 64 bits the records carry:
// the low half as it is where the high half is 0 (NTFS and FAT ids, which
// the 64-bit file index gives as well), else both halves mixed, so that ReFS
// ids that share a low half still differ.
uint64_t FileIdOf(uint64_t high, uint64_t low);
uint64_t FileIdOf(const FILE_ID_128& id);

// How a file or folder is marked for deletion.
enum class Disposition {
  // POSIX semantics where the system has them (Windows 10 1809 and later on
  // NTFS): the name goes at once, even while a scanner or indexer holds the
  // file open with delete sharing; the legacy call elsewhere.
  Posix,
  Legacy,  // the name goes when the last handle closes
};
// Marks the open file or folder h, of the given attributes, for deletion;
// a read-only one loses that attribute, as the user may delete what is the
// user's. 0, or the Win32 error code.
DWORD DeleteByHandle(HANDLE h, DWORD attributes, Disposition how = Disposition::Posix);

// FILETIME ticks (100 ns since 1601) as a time point.
TimePoint FromFileTime(int64_t ticks);

// Writes all of data to the handle.
Status WriteAll(HANDLE h, const std::string& path, std::string_view data);
// Reads the handle to its end; fails once more than max_bytes arrived.
Result<std::string> ReadAll(HANDLE h, const std::string& path, int64_t max_bytes);

}  // namespace pel::platform
