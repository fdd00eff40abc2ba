#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platform/errors_win32.h"
#include "platform/system.h"

namespace pel::platform {

namespace {

bool ValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// A windowed program starts without a console and without standard streams
// unless its parent handed some over (a pipe, a file, or a console
// program's own, as pellarund.com does). Attaching to the parent's console
// gives the command line a terminal to print in, and lets Ctrl+C there
// reach the program.
void AttachParentConsole() {
  const bool has_out = ValidHandle(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool has_err = ValidHandle(GetStdHandle(STD_ERROR_HANDLE));
  if (GetConsoleWindow() == nullptr && !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The console device by name: there is no file behind it.
  if (!has_out) (void)std::freopen("CONOUT$", "w", stdout);
  if (!has_err) (void)std::freopen("CONOUT$", "w", stderr);
  if (!ValidHandle(GetStdHandle(STD_INPUT_HANDLE))) (void)std::freopen("CONIN$", "r", stdin);
}

// The console's code pages as the program found them. The console is the
// user's, shared with the shell that started the program, so they are put
// back however the program ends. Kept for the exit handlers, which take no
// arguments.
struct CodePages {
  UINT input = 0;  // 0: no console
  UINT output = 0;
};
CodePages& FoundCodePages() {
  static CodePages pages;
  return pages;
}

void RestoreCodePages() {
  const CodePages& pages = FoundCodePages();
  if (pages.input != 0) SetConsoleCP(pages.input);
  if (pages.output != 0) SetConsoleOutputCP(pages.output);
}

// Ctrl+C, Ctrl+Break and the console's closing end the program through the
// system's own handler (which runs no exit handlers of the C run-time).
BOOL WINAPI RestoreOnConsoleEvent(DWORD /*event*/) {
  RestoreCodePages();
  return FALSE;
}

// UTF-8 in and out while the program runs.
void UseUtf8Console() {
  FoundCodePages() = {GetConsoleCP(), GetConsoleOutputCP()};
  if (FoundCodePages().output == 0) return;
  std::atexit(RestoreCodePages);
  SetConsoleCtrlHandler(RestoreOnConsoleEvent, TRUE);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void EnableEscapes(DWORD stream) {
  HANDLE h = GetStdHandle(stream);
  DWORD mode = 0;
  if (ValidHandle(h) && GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  AttachParentConsole();
  UseUtf8Console();
  EnableEscapes(STD_OUTPUT_HANDLE);
  EnableEscapes(STD_ERROR_HANDLE);
  // Text goes out byte for byte, lines ended by "\n" as on every platform
  // (the console shows them as it should; JSON and pipes stay the same).
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The narrow argv is in the ANSI code page; the wide command line holds
  // every name as typed.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

std::string GetEnv(const std::string& name) {
  // The system looks names up without regard to case.
  const std::wstring wide = Wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return Utf8(value);
    }
    value.resize(n);
  }
}

const char* HomeVariable() { return "USERPROFILE"; }

const char* OsKey() { return "windows"; }

int LogicalProcessors() {
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<int>(n) : 1;
}

int LocalUtcOffsetSeconds(TimePoint t) {
  const auto seconds = static_cast<__time64_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  struct tm local {};
  if (_localtime64_s(&local, &seconds) != 0) return 0;
  // The local wall time read back as if it were UTC, minus the instant.
  const __time64_t as_utc = _mkgmtime64(&local);
  if (as_utc == -1) return 0;
  return static_cast<int>(as_utc - seconds);
}

std::vector<std::string> SystemFolders() {
  std::vector<std::string> folders;
  for (const char* name : {"SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramData"}) {
    std::string value = GetEnv(name);
    if (!value.empty()) folders.push_back(std::move(value));
  }
  return folders;
}

bool IsTerminal(int stream) {
  static const DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (stream < 0 || stream > 2) return false;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(kHandles[stream]), &mode) != 0;
}

std::optional<std::string> WorkingDir() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::nullopt;
  std::wstring dir(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, dir.data());
  if (got == 0 || got >= n) return std::nullopt;
  dir.resize(got);
  return ShortForm(dir);
}

}  // namespace pel::platform
