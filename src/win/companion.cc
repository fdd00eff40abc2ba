// pellarund.com, the console companion of the windowed pellarund.exe in
// the same folder. cmd and PowerShell pick a .com before an .exe of the same
// name, and wait for a console program where they would not wait for a
// windowed one: so typed at a prompt, the program reads its answers from
// the console, the prompt returns when it ends, and its exit status reaches
// %ERRORLEVEL% and $LASTEXITCODE. A double-click still starts the .exe,
// which opens no console window.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/utf16.h"

namespace {

using pel::platform::Utf8;
using pel::platform::Wide;

// pellarund.exe beside this file, whatever this file is named.
std::wstring programBeside() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return L"pellarund.exe";
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  const size_t folder_end = self.find_last_of(L"\\/");
  return self.substr(0, folder_end == std::wstring::npos ? 0 : folder_end + 1) + L"pellarund.exe";
}

// The arguments this program was given, as the C run-time of the program
// will split them, behind the program's own path.
std::string commandLineFor(const std::wstring& program) {
  int count = 0;
  wchar_t** given = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args{Utf8(program)};
  for (int i = 1; given != nullptr && i < count; ++i) args.push_back(Utf8(given[i]));
  if (given != nullptr) LocalFree(given);
  return pel::platform::WindowsCommandLine(args);
}

// A standard handle the child may inherit; the console's own handles are
// not always inheritable as they come.
HANDLE inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return h;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return h;
  return copy;
}

// Ctrl+C and Ctrl+Break reach every program on the console, the child
// included: it decides what they do, and this one waits for its status.
BOOL WINAPI waitForTheProgram(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

int main() {
  const std::wstring program = programBeside();
  std::wstring line = Wide(commandLineFor(program));
  // The console as found, whatever becomes of the child.
  const UINT input_page = GetConsoleCP();
  const UINT output_page = GetConsoleOutputCP();
  SetConsoleCtrlHandler(waitForTheProgram, TRUE);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    const DWORD err = GetLastError();
    std::fprintf(stderr, "pellarund: cannot start %s (error %lu)\n", Utf8(program).c_str(), err);
    return 1;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  if (input_page != 0) SetConsoleCP(input_page);
  if (output_page != 0) SetConsoleOutputCP(output_page);
  return static_cast<int>(status);
}
