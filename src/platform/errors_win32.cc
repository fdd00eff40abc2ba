/*
 * Converts the program's UTF-8 paths to Win32 extended-length (\\?\) paths and maps Win32 and NT
 * status codes to Errors with a kind. It also wraps handle-level work: opening one name relative
 * to an open folder handle without following reparse points, checking that a handle names what was
 * asked for, reading identity and attributes, deleting through a handle, and whole reads and
 * writes. LongPath feeds the current folder to LongPathFrom, which resolves "." and ".." from the
 * text alone. The open, info and delete helpers return a DWORD (0 on success), so callers can wrap
 * it with WinError and a path of their choice.
 */
#include "platform/errors_win32.h"

#include <winternl.h>

#include <cstring>
#include <cwctype>
#include <optional>
#include <vector>

namespace pel::platform {

namespace {

// An absolute path split into its root ("C:" or "UNC\server\share", without
// the \\?\ prefix) and the rest below it; nullopt for a relative path.
std::optional<std::pair<std::wstring, std::wstring>> SplitRoot(std::wstring_view path) {
  bool unc = false;
  if (path.starts_with(LR"(\\?\UNC\)")) {
    path.remove_prefix(8);
    unc = true;
  } else if (path.starts_with(LR"(\\?\)")) {
    path.remove_prefix(4);
  } else if (path.starts_with(LR"(\\)")) {
    path.remove_prefix(2);
    unc = true;
  }
  if (unc) {
    const size_t server_end = path.find(L'\\');
    // When the share has no separator after it, or there is no share at all, share_end stays npos.
    // The whole remainder then becomes the root and the rest is empty.
    const size_t share_end = server_end == std::wstring_view::npos ? server_end : path.find(L'\\', server_end + 1);
    if (share_end == std::wstring_view::npos) return std::pair{L"UNC\\" + std::wstring(path), std::wstring()};
    return std::pair{L"UNC\\" + std::wstring(path.substr(0, share_end)), std::wstring(path.substr(share_end))};
  }
  // The first character must be ASCII before iswalpha sees it. "C:\x" gives "C:" and "\x", while
  // "a\b" or "\x" gives nullopt.
  const bool drive = path.size() >= 2 && path[1] == L':' && path[0] < 128 && std::iswalpha(path[0]);
  if (!drive) return std::nullopt;
  return std::pair{std::wstring(path.substr(0, 2)), std::wstring(path.substr(2))};
}

// Only two drive roots compare here, ignoring case. A UNC working folder never matches, so
// "C:name" is then taken from C:'s root.
bool SameDrive(std::wstring_view a, std::wstring_view b) {
  return a.size() == 2 && b.size() == 2 && std::towupper(a[0]) == std::towupper(b[0]);
}

}  // namespace

std::wstring LongPathFrom(std::wstring path, std::wstring_view working_dir) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  // These forms are returned with only their slashes turned. Dots are not resolved and the working
  // folder is not applied.
  if (path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)")) return path;
  const auto work = SplitRoot(working_dir);
  std::wstring root;
  std::wstring rest;
  if (auto own = SplitRoot(path)) {
    root = std::move(own->first);
    rest = std::move(own->second);
    // "C:name" is relative to the working folder when that is on C:, and
    // taken from C:'s root otherwise (the system keeps no other drive's
    // working folder for this process).
    if (!rest.starts_with(L'\\') && work && SameDrive(root, work->first)) rest = work->second + L"\\" + rest;
  } else if (work) {
    root = work->first;
    // A path starting with "\" is rooted on the working folder's drive or share. Otherwise it goes
    // below the working folder. For example, working folder "C:\w" and path "a\..\b" give the rest
    // "\w\a\..\b", which resolves to "\\?\C:\w\b".
    rest = path.starts_with(L'\\') ? path : work->second + L"\\" + path;
  } else {
    // When neither the path nor the working folder has a root, the output is "\\?\" followed by
    // the resolved rest alone.
    rest = path;
  }
  std::vector<std::wstring_view> kept;
  const std::wstring_view text = rest;
  // The bound start <= size lets a final element be seen. Empty elements from doubled or trailing
  // separators are dropped, and a ".." at the root is ignored instead of climbing above it.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(L'\\', start);
    if (end == std::wstring_view::npos) end = text.size();
    const std::wstring_view element = text.substr(start, end - start);
    if (element == L"..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!element.empty() && element != L".") {
      kept.push_back(element);
    }
    start = end + 1;
  }
  std::wstring out = LR"(\\?\)" + root;
  // A path that resolves to its root ends in a backslash, so "C:\.." becomes "\\?\C:\".
  if (kept.empty()) return out + L"\\";
  for (const std::wstring_view element : kept) {
    out += L'\\';
    out += element;
  }
  return out;
}

std::wstring LongPath(const std::string& path) {
  // When the name fits, GetCurrentDirectoryW returns its length without the terminator. When it
  // does not fit, it returns the size needed including the terminator. The loop grows the buffer
  // and asks again until the name fits.
  std::wstring working(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(working.size()), working.data());
    if (n < working.size()) {
      working.resize(n);
      break;
    }
    working.resize(n);
  }
  return LongPathFrom(Wide(path), working);
}

std::string ShortForm(std::wstring_view path) {
  // Undoes the prefixing for messages: "\\?\UNC\s\x" becomes "\\s\x" and "\\?\C:\a" becomes
  // "C:\a".
  if (path.starts_with(LR"(\\?\UNC\)")) return "\\\\" + Utf8(path.substr(8));
  if (path.starts_with(LR"(\\?\)")) return Utf8(path.substr(4));
  return Utf8(path);
}

// A sharing violation, such as a file held open elsewhere, is classed with Permission for callers
// that branch on kind.
ErrorKind KindOfWinError(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrorKind::NotExist;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::Exist;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return ErrorKind::Permission;
    case ERROR_NOT_SAME_DEVICE:
      return ErrorKind::CrossDevice;
    case ERROR_DIR_NOT_EMPTY:
      return ErrorKind::NotEmpty;
    default:
      return ErrorKind::Other;
  }
}

Error WinError(const std::string& op, DWORD err) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which LocalFree releases. Messages are requested in US
  // English whatever the user's locale, and "error N" stands in when the system has no text.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? Utf8(std::wstring_view(buffer, n)) : "error " + std::to_string(err);
  if (buffer != nullptr) LocalFree(buffer);
  // System texts end in a period and CRLF. For example, "Access is denied.\r\n" becomes "access is
  // denied" so it reads well after "op path: ".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
    text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return Error{op + ": " + text, KindOfWinError(err)};
}

Error WinError(const std::string& op, const std::string& path, DWORD err) { return WinError(op + " " + path, err); }

// Lets NtCreateFile results go through KindOfWinError and WinError like any Win32 error.
DWORD WinErrorOfStatus(long status) { return RtlNtStatusToDosError(static_cast<NTSTATUS>(status)); }

DWORD OpenRelative(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG options, Fd& out) {
  std::wstring wide = Wide(name);
  // Only one element is accepted, because a separator, "." or ".." would let the open reach
  // outside dir.
  if (wide.empty() || wide.find_first_of(L"\\/") != std::wstring::npos || wide == L"." || wide == L"..")
    return ERROR_INVALID_NAME;
  UNICODE_STRING text;
  text.Buffer = wide.data();
  // Length counts bytes, not characters, and the buffer needs no terminator.
  text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  // Giving dir as the root directory makes the name resolve relative to that handle.
  // Case-insensitive lookup matches how Win32 finds names.
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  // FILE_OPEN fails on a missing name instead of creating it. FILE_OPEN_REPARSE_POINT opens a link
  // or junction as itself. SYNCHRONIZE together with synchronous non-alert I/O makes the handle
  // usable by plain ReadFile and WriteFile. Backup intent allows folders to be opened.
  const NTSTATUS status = NtCreateFile(
      &h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  // Only a negative NTSTATUS is an error; on failure out is left as it was.
  if (status < 0) return WinErrorOfStatus(status);
  out = Fd{h};
  return 0;
}

namespace {

// The path of the open file on its volume (\a\b), nullopt where the
// system does not tell.
std::optional<std::wstring> NameOnVolume(HANDLE h) {
  // The buffer starts with room for 1024 wide characters and grows fourfold on ERROR_MORE_DATA,
  // giving up once it exceeds a million bytes. FileNameLength counts bytes.
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 1024 * sizeof(wchar_t));
  for (;;) {
    if (GetFileInformationByHandleEx(h, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
    }
    if (GetLastError() != ERROR_MORE_DATA || buffer.size() > 1'000'000) return std::nullopt;
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace

bool OpenedAsNamed(HANDLE h, HANDLE dir, const std::string& name) {
  const auto opened = NameOnVolume(h);
  const auto folder = NameOnVolume(dir);
  // When either name is unknown, the handle is taken as opened as named; the comparison can only
  // refuse.
  if (!opened || !folder) return true;
  std::wstring expected = *folder;
  // For example, folder "\data\x" and name "f" expect "\data\x\f". A volume root "\" gets no
  // second separator.
  if (expected.empty() || expected.back() != L'\\') expected += L'\\';
  expected += Wide(name);
  // Wine reports names without their trailing dots and spaces.
  auto trimmed = [](std::wstring_view path) {
    std::wstring out;
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find(L'\\', start);
      if (end == std::wstring_view::npos) end = path.size();
      std::wstring_view element = path.substr(start, end - start);
      while (!element.empty() && (element.back() == L'.' || element.back() == L' ')) element.remove_suffix(1);
      if (start > 0) out += L'\\';
      out += element;
      start = end + 1;
    }
    return out;
  };
  const std::wstring a = trimmed(*opened);
  const std::wstring b = trimmed(expected);
  // The comparison is ordinal and ignores case, matching the case-insensitive open. A different
  // name means the open landed elsewhere, for example through a link the system followed.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

DWORD InfoOf(HANDLE h, HandleInfo& out) {
  BY_HANDLE_FILE_INFORMATION basic;
  if (!GetFileInformationByHandle(h, &basic)) return GetLastError();
  out.attributes = basic.dwFileAttributes;
  // Each value is built from two 32-bit halves. The write time is a FILETIME in 100 ns ticks since
  // 1601.
  out.length = (static_cast<int64_t>(basic.nFileSizeHigh) << 32) | basic.nFileSizeLow;
  out.mtime_100ns =
      (static_cast<int64_t>(basic.ftLastWriteTime.dwHighDateTime) << 32) | basic.ftLastWriteTime.dwLowDateTime;
  // Only the 32-bit volume serial is kept, and callers compare it to notice another volume mounted
  // inside a tree.
  out.volume = basic.dwVolumeSerialNumber;
  out.id = (static_cast<uint64_t>(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow;
  // The 64-bit index is not unique on ReFS; where the system tells the
  // 128-bit id, that one counts.
  FILE_ID_INFO full;
  if (GetFileInformationByHandleEx(h, FileIdInfo, &full, sizeof full)) out.id = FileIdOf(full.FileId);
  FILE_STANDARD_INFO standard;
  // When the system does not report the allocated size, the logical length stands in for it.
  out.allocated = GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)
                      ? standard.AllocationSize.QuadPart
                      : out.length;
  out.reparse_tag = 0;
  if (out.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    // A reparse point whose tag cannot be read fails the whole call instead of being reported
    // without a tag.
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return GetLastError();
    out.reparse_tag = tag.ReparseTag;
  }
  return 0;
}

bool IsLinkTag(DWORD attributes, DWORD tag) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // A reparse point whose tag was not told (wine lists a POSIX symbolic
  // link so) may stand for anything: it is never entered.
  return tag == 0 || tag == static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK) ||
         tag == static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT) || IsReparseTagNameSurrogate(tag);
}

uint64_t FileIdOf(uint64_t high, uint64_t low) {
  // When the high half is zero the result equals the low half. A 128-bit id that fits in 64 bits
  // therefore matches the plain 64-bit index.
  if (high == 0) return low;
  // splitmix64's finaliser: every bit of the high half moves about half
  // the bits of the result.
  uint64_t z = high + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return (z ^ (z >> 31)) ^ low;
}

uint64_t FileIdOf(const FILE_ID_128& id) {
  // Stored least significant byte first.
  uint64_t low = 0;
  uint64_t high = 0;
  // The first eight bytes form the low half and the next eight the high half.
  std::memcpy(&low, id.Identifier, sizeof low);
  std::memcpy(&high, id.Identifier + sizeof low, sizeof high);
  return FileIdOf(high, low);
}

namespace {

// The Windows 10 1809 disposition (FileDispositionInfoEx and its flags),
// named here as the headers hide them below that version.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// An older system, or a file system (FAT, many network servers) without
// the call or one of its flags.
bool DispositionUnsupported(DWORD err) {
  return err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
         err == ERROR_CALL_NOT_IMPLEMENTED || err == ERROR_INVALID_LEVEL;
}

}  // namespace

DWORD DeleteByHandle(HANDLE h, DWORD attributes, Disposition how) {
  // POSIX semantics remove the name at once even while other handles stay open, and the
  // ignore-read-only flag deletes without touching attributes. Where this is unsupported, the
  // classic disposition is used, which removes the entry only once the last handle closes.
  if (how == Disposition::Posix) {
    DWORD flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
    if (SetFileInformationByHandle(h, kDispositionInfoEx, &flags, sizeof flags)) return 0;
    const DWORD err = GetLastError();
    if (!DispositionUnsupported(err)) return err;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return 0;
  const DWORD err = GetLastError();
  // The classic disposition refuses a read-only file with access denied. The read-only bit is
  // cleared, with FILE_ATTRIBUTE_NORMAL keeping the value nonzero (zero means unchanged), and
  // zeroed times are left unchanged. If clearing fails, the first error is returned.
  if (err != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return err;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return err;
  if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return 0;
  return GetLastError();
}

TimePoint FromFileTime(int64_t ticks) {
  // 1601-01-01 to 1970-01-01 in 100 ns ticks.
  constexpr int64_t kUnixEpoch = 116444736000000000LL;
  // For example, ticks equal to kUnixEpoch give 0 ns, the Unix epoch, and each further tick adds
  // 100 ns.
  return FromUnixNanos((ticks - kUnixEpoch) * 100);
}

Status WriteAll(HANDLE h, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    // Chunks of at most 1 GiB keep the count within a DWORD. A short write advances by the amount
    // written and loops.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), chunk, &written, nullptr))
      return std::unexpected(WinError("write", path, GetLastError()));
    data.remove_prefix(written);
  }
  return Ok();
}

Result<std::string> ReadAll(HANDLE h, const std::string& path, int64_t max_bytes) {
  std::string out;
  std::vector<char> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      const DWORD err = GetLastError();
      // A pipe whose writer closed, and a read at end of file, both end the data like a zero-byte
      // read.
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) break;
      return std::unexpected(WinError("read", path, err));
    }
    if (got == 0) break;
    out.append(buffer.data(), got);
    if (static_cast<int64_t>(out.size()) > max_bytes)
      return Fail("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
  }
  return out;
}

}  // namespace pel::platform
