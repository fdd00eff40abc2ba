#include <windows.h>

#include "platform/errors_win32.h"
#include "platform/volume.h"

namespace pel::platform {

namespace {

// The system's drive-type call, bound once.
using DriveTypeFn = UINT(WINAPI*)(LPCWSTR);

DriveTypeFn BoundDriveType() {
  static const DriveTypeFn kFn = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<DriveTypeFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDriveTypeW")))
                  : nullptr;
  }();
  return kFn;
}

}  // namespace

std::vector<std::string> FixedDrives() {
  std::vector<std::string> drives;
  const DriveTypeFn drive_type = BoundDriveType();
  if (drive_type == nullptr) return drives;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const wchar_t root[] = {letter, L':', L'\\', 0};
    if (drive_type(root) == DRIVE_FIXED) drives.push_back(Utf8(root));
  }
  return drives;
}

Result<std::string> VolumeRoot(const std::string& path) {
  const std::wstring wide = LongPath(path);
  std::wstring root(wide.size() + 2, L'\0');
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return std::unexpected(WinError("volume", path, GetLastError()));
  root.resize(wcslen(root.c_str()));
  std::string shown = ShortForm(root);
  // "C:\" keeps its separator; a folder a volume is mounted on drops it.
  if (shown.size() > 3 && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
  return shown;
}

Result<std::vector<std::string>> MountPointsWithin(const std::string& dir) {
  // A volume mounted on a folder below dir is a reparse point there: a move
  // carries it as a link and a removal removes it as one, never entering
  // it. Only dir itself being a volume's root matters.
  PEL_ASSIGN_OR_RETURN(const std::string root, VolumeRoot(dir));
  const std::wstring a = LongPath(root), b = LongPath(dir);
  if (CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL ||
      CompareStringOrdinal(a.c_str(), -1, (b + L"\\").c_str(), -1, TRUE) == CSTR_EQUAL)
    return std::vector<std::string>{dir};
  return std::vector<std::string>{};
}

}  // namespace pel::platform
