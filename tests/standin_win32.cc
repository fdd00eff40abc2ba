// A stand-in for a browser in the Windows tests: writes its arguments, one
// per line, to its own path + ".args", stays for PELLARUND_STANDIN_SECONDS
// seconds, then leaves a file "ended" beside itself.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/utf16.h"

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = self;
  {
    std::ofstream out(std::filesystem::path(path + L".args"), std::ios::binary);
    for (int i = 1; i < count; ++i) out << pel::platform::Utf8(args[i]) << "\n";
  }
  wchar_t seconds[16] = L"0";
  GetEnvironmentVariableW(L"PELLARUND_STANDIN_SECONDS", seconds, 16);
  Sleep(static_cast<DWORD>(_wtoi(seconds)) * 1000);
  std::ofstream(std::filesystem::path(path.substr(0, path.find_last_of(L'\\')) + L"\\ended")) << "";
  return 0;
}
