#include <windows.h>

#include <algorithm>

#include "base/strings.h"
#include "platform/desktop.h"
#include "platform/errors_win32.h"
#include "platform/process.h"

namespace pel::platform {

namespace {

// A program of Windows itself, by its full path: never one that happens to
// be first on the search path.
std::string systemProgram(UINT(WINAPI* folder_of)(LPWSTR, UINT), const char* name) {
  wchar_t folder[MAX_PATH];
  const UINT n = folder_of(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return name;
  return Utf8(std::wstring_view(folder, n)) + "\\" + name;
}

}  // namespace

std::string FileUri(const std::string& absolute_path) {
  // C:\a\b is file:///C:/a/b; \\server\share\a is file://server/share/a.
  std::string forward = absolute_path;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  return (absolute_path.starts_with("\\\\") ? "file:" : "file:///") + PercentEncode(forward, "/:");
}

void OpenInBrowser(const std::string& address) {
  StartDetached({{systemProgram(GetSystemDirectoryW, "rundll32.exe"), "url.dll,FileProtocolHandler", address}});
}

void ShowInFileManager(const std::string& path) {
  StartDetached({{systemProgram(GetWindowsDirectoryW, "explorer.exe"), "/select,", path}});
}

}  // namespace pel::platform
