#include "platform/errors_win32.h"

#include <winternl.h>

#include <vector>

namespace pel::platform {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring LongPath(const std::string& path) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.starts_with(LR"(\\?\)") || wide.starts_with(LR"(\\.\)")) return wide;
  // GetFullPathNameW resolves "." and ".." and a relative path; it has no
  // length limit of its own.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n > 0) {
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got > 0 && got < n) {
      full.resize(got);
      wide = std::move(full);
    }
  }
  if (wide.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + wide.substr(2);
  return LR"(\\?\)" + wide;
}

std::string ShortForm(std::wstring_view path) {
  if (path.starts_with(LR"(\\?\UNC\)")) return "\\\\" + Utf8(path.substr(8));
  if (path.starts_with(LR"(\\?\)")) return Utf8(path.substr(4));
  return Utf8(path);
}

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
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? Utf8(std::wstring_view(buffer, n)) : "error " + std::to_string(err);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
    text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return Error{op + ": " + text, KindOfWinError(err)};
}

Error WinError(const std::string& op, const std::string& path, DWORD err) { return WinError(op + " " + path, err); }

DWORD WinErrorOfStatus(long status) { return RtlNtStatusToDosError(static_cast<NTSTATUS>(status)); }

DWORD OpenRelative(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG options, Fd& out) {
  std::wstring wide = Wide(name);
  if (wide.empty() || wide.find_first_of(L"\\/") != std::wstring::npos || wide == L"." || wide == L"..")
    return ERROR_INVALID_NAME;
  UNICODE_STRING text;
  text.Buffer = wide.data();
  text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  const NTSTATUS status = NtCreateFile(
      &h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (status < 0) return WinErrorOfStatus(status);
  out = Fd{h};
  return 0;
}

DWORD InfoOf(HANDLE h, HandleInfo& out) {
  BY_HANDLE_FILE_INFORMATION basic;
  if (!GetFileInformationByHandle(h, &basic)) return GetLastError();
  out.attributes = basic.dwFileAttributes;
  out.length = (static_cast<int64_t>(basic.nFileSizeHigh) << 32) | basic.nFileSizeLow;
  out.mtime_100ns =
      (static_cast<int64_t>(basic.ftLastWriteTime.dwHighDateTime) << 32) | basic.ftLastWriteTime.dwLowDateTime;
  out.volume = basic.dwVolumeSerialNumber;
  out.id = (static_cast<uint64_t>(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow;
  FILE_STANDARD_INFO standard;
  out.allocated = GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)
                      ? standard.AllocationSize.QuadPart
                      : out.length;
  out.reparse_tag = 0;
  if (out.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return GetLastError();
    out.reparse_tag = tag.ReparseTag;
  }
  return 0;
}

bool IsLinkTag(DWORD attributes, DWORD tag) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return tag != static_cast<DWORD>(IO_REPARSE_TAG_DEDUP) && tag != static_cast<DWORD>(IO_REPARSE_TAG_AF_UNIX);
}

TimePoint FromFileTime(int64_t ticks) {
  // 1601-01-01 to 1970-01-01 in 100 ns ticks.
  constexpr int64_t kUnixEpoch = 116444736000000000LL;
  return FromUnixNanos((ticks - kUnixEpoch) * 100);
}

Status WriteAll(HANDLE h, const std::string& path, std::string_view data) {
  while (!data.empty()) {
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
