/*
 * Finds, starts and waits for child programs on Windows. FindProgram turns a name into a path by
 * trying it, or its .exe and then .com forms when it has no extension, in each absolute folder of
 * a semicolon-separated search path. StartProcess runs that path with all three standard streams
 * on the null device and packs the process handle into ChildProcess. WaitProcess closes that
 * handle, so each ChildProcess is waited on once.
 */
#include <windows.h>

#include <cctype>

#include "platform/errors_win32.h"
#include "platform/process.h"

namespace pel::platform {

namespace {

// A backslash, a slash or a drive colon makes the name a path, which is tried as given and never
// searched for.
bool HasSeparator(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// "C:\x" or "\\server\share": never a folder relative to the working one.
bool IsAbsoluteFolder(const std::string& dir) {
  const bool drive = dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' &&
                     (dir[2] == '\\' || dir[2] == '/');
  return drive || dir.starts_with("\\\\");
}

bool HasExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  // The last dot counts only when no separator follows it: "tool.exe" has an extension, while
  // "dir.v2\tool" does not, because a backslash follows its dot.
  return dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos;
}

}  // namespace

bool IsExecutable(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FindProgram(const std::string& name, const std::string& search_path) {
  if (name.empty()) return "";
  // What CreateProcessW runs: programs, never scripts.
  std::vector<std::string> names = {name};
  if (!HasExtension(name)) names = {name + ".exe", name + ".com"};
  if (HasSeparator(name)) {
    for (const std::string& candidate : names)
      if (IsExecutable(candidate)) return candidate;
    return "";
  }
  size_t start = 0;
  // The "<=" reads the entry after a final semicolon. For "C:\a;" (size 5), the second pass starts
  // at 5 and yields an empty entry, which is then skipped, so the empty entry never reaches
  // dir.back() below.
  while (start <= search_path.size()) {
    size_t end = search_path.find(';', start);
    if (end == std::string::npos) end = search_path.size();
    std::string dir = search_path.substr(start, end - start);
    start = end + 1;
    // An entry written in double quotes is used without them.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // An empty or relative entry would find programs in the working folder.
    if (!IsAbsoluteFolder(dir)) continue;
    // A separator is added only where it is missing, so "C:\bin" and "C:\bin\" give the same
    // candidates.
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    for (const std::string& candidate : names)
      if (IsExecutable(dir + candidate)) return dir + candidate;
  }
  return "";
}

Result<ChildProcess> StartProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // No application name goes to CreateProcessW, so the system reads the program back out of this
  // line as its first argument.
  std::wstring line = Wide(WindowsCommandLine(argv));

  // The child's standard streams go to the null device, and they are the
  // only handles it inherits: no listening socket lives on in it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Fd closes both handles on every return, including after the child has started with its own
  // copies.
  Fd null_in{
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr)};
  Fd null_out{
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr)};
  if (!null_in.Valid() || !null_out.Valid()) return std::unexpected(WinError("start", program, GetLastError()));
  HANDLE inherited[] = {null_in.get(), null_out.get()};
  SIZE_T size = 0;
  // This sizing call fails by design and only reports how many bytes a one-attribute list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_bytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
    return std::unexpected(WinError("start", program, GetLastError()));
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = null_out.get();
  startup.StartupInfo.hStdError = null_out.get();
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  // Inheritance must be on for the handle list and the standard-stream handles to reach the child
  // at all.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr, nullptr, &startup.StartupInfo, &process);
  // The error is read before DeleteProcThreadAttributeList runs, since that call may change it.
  const DWORD err = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) return std::unexpected(WinError("start", program, err));
  // Only the process handle is kept; waiting needs nothing else.
  CloseHandle(process.hThread);
  // Handle values fit in 32 bits, which is what lets 32- and 64-bit
  // programs share them.
  return ChildProcess{static_cast<long>(reinterpret_cast<intptr_t>(process.hProcess))};
}

bool WaitProcess(ChildProcess child) {
  HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(child.id));
  // Starting at 1 makes a failed wait or exit-code query count as failure.
  DWORD code = 1;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return ended && code == 0;
}

}  // namespace pel::platform
