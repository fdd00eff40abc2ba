/*
 * Implements the Windows side of the desktop helpers. WritePrivateFile creates the folder and then
 * a new file that must not already exist, relying on the folder's own access list. FileUri turns
 * drive and share paths into file: URIs. The browser and Explorer commands name their programs by
 * full path under the system folders, which is why DesktopProgramFolders is empty here.
 */
#include <windows.h>

#include <algorithm>

#include "base/strings.h"
#include "platform/desktop.h"
#include "platform/errors_win32.h"
#include "platform/fd.h"
#include "platform/process.h"

namespace pel::platform {

namespace {

// A program of Windows itself, by its full path: never one that happens to
// be first on the search path.
std::string SystemProgram(UINT(WINAPI* folder_of)(LPWSTR, UINT), const char* name) {
  wchar_t folder[MAX_PATH];
  const UINT n = folder_of(folder, MAX_PATH);
  // Zero means failure, and a count of MAX_PATH or more means the buffer was too small. In either
  // case the bare name is used.
  if (n == 0 || n >= MAX_PATH) return name;
  return Utf8(std::wstring_view(folder, n)) + "\\" + name;
}

}  // namespace

Result<std::string> WritePrivateFile(const std::string& folder, const std::string& name, std::string_view data) {
  if (!CreateDirectoryW(LongPath(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return std::unexpected(WinError("create", folder, GetLastError()));
  const std::string path = folder + "\\" + name;
  // CREATE_NEW fails if the file exists, and share mode 0 keeps others from opening it while it is
  // written.
  Fd file(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return std::unexpected(WinError("create", path, GetLastError()));
  DWORD written = 0;
  // Success requires every byte to be written in this single call.
  const bool wrote =
      WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
  // The error code is taken before Close, which could change it.
  const DWORD err = GetLastError();
  file.Close();
  if (!wrote) {
    DeleteFileW(LongPath(path).c_str());
    return std::unexpected(WinError("write", path, err));
  }
  return path;
}

std::string FileUri(const std::string& absolute_path) {
  // C:\a\b is file:///C:/a/b; \\server\share\a is file://server/share/a.
  std::string forward = absolute_path;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  return (absolute_path.starts_with("\\\\") ? "file:" : "file:///") + PercentEncode(forward, "/:");
}

std::string DesktopProgramFolders() { return ""; }

std::vector<CommandLine> BrowserCommands(const std::string& address) {
  return {{SystemProgram(GetSystemDirectoryW, "rundll32.exe"), "url.dll,FileProtocolHandler", address}};
}

std::vector<CommandLine> FileManagerCommands(const std::string& path) {
  // "/select," with the path makes Explorer open the parent folder with the item selected.
  return {{SystemProgram(GetWindowsDirectoryW, "explorer.exe"), "/select,", path}};
}

}  // namespace pel::platform
