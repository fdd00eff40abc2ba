// The Windows side of the test helpers: temporary folders, files and child
// processes. Mounts, privilege dropping and signals have no counterpart
// here; the tests that need them are left out of the Windows build.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/durable.h"
#include "platform/errors_win32.h"
#include "platform/process.h"
#include "tests/testutil.h"

namespace fs = std::filesystem;

namespace pel::testing {

namespace {

// Converts UTF-8 to a wide path so non-ASCII names reach the Win32 calls intact.
fs::path PathOf(const std::string& utf8) { return fs::path(platform::Wide(utf8)); }

// An environment block holding exactly env, plus SystemRoot, which Windows'
// own libraries need to load.
std::wstring EnvironmentBlock(std::map<std::string, std::string> env) {
  // SystemRoot is copied from this process only when the caller gave none. It is left out if it is
  // unset or does not fit in MAX_PATH.
  if (!env.contains("SystemRoot")) {
    wchar_t root[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    if (n > 0 && n < MAX_PATH) env["SystemRoot"] = platform::Utf8(std::wstring_view(root, n));
  }
  std::wstring block;
  // Each entry is "name=value" ended by a NUL, and one more NUL ends the block; the map yields
  // names in sorted order.
  for (const auto& [name, value] : env) block += platform::Wide(name) + L"=" + platform::Wide(value) + L'\0';
  block += L'\0';
  return block;
}

// Under wine, on a loaded machine, CreateProcessW now and then fails once
// for no reason of the child's; a few paced tries keep that from failing a
// test, and the last error is named when they all fail.
void StartChild(const std::vector<std::string>& argv, std::wstring& line, std::wstring& block, const wchar_t* dir,
                STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
  DWORD error = 0;
  // Waits 250, 500 and 750 ms before the second, third and fourth tries. TRUE makes the
  // inheritable pipe ends in startup reach the child.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0) Sleep(250 * attempt);
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       block.data(), dir, &startup, &process))
      return;
    error = GetLastError();
  }
  throw std::runtime_error("cannot start " + argv.front() + " (error " + std::to_string(error) + ")");
}

std::string Drain(HANDLE h) {
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) throw std::runtime_error("no temp folder");
  // Each name carries the process id, the tick count and an attempt number. Only a name that
  // already exists leads to another attempt; any other failure throws. The kept path is the
  // canonical form, in UTF-8.
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring candidate = std::wstring(base, n) + L"pellarund-test-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = platform::Utf8(fs::canonical(fs::path(candidate)).wstring());
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a temp folder");
  }
}

// Removes the whole tree and ignores errors, so the destructor never throws.
TempDir::~TempDir() { RemoveAll(path_); }

void RemoveAll(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(PathOf(path), ignored);
}

void MakeDirs(const std::string& path) { fs::create_directories(PathOf(path)); }

void WriteFile(const std::string& path, const std::string& content) {
  // Parent folders are made first. Binary mode writes content byte for byte without CRLF
  // translation. A failed open or write throws.
  fs::create_directories(PathOf(path).parent_path());
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileText(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(PathOf(path), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void SetAge(const std::string& path, long long seconds_ago) {
  // Backup semantics lets folders be opened too, and the reparse-point flag makes a link's own
  // times change rather than its target's. A path that cannot be opened is skipped silently.
  HANDLE h = CreateFileW(PathOf(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  // FILETIME counts 100 ns steps, so 60 seconds ago subtracts 600,000,000 from now. Both last
  // access and last write are set.
  t.QuadPart -= static_cast<unsigned long long>(seconds_ago) * 10'000'000ULL;
  const FILETIME then{t.LowPart, t.HighPart};
  SetFileTime(h, nullptr, &then, &then);
  CloseHandle(h);
}

bool SetModified(const std::string& path, int64_t unix_seconds) {
  HANDLE h = CreateFileW(PathOf(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns steps from 1601, 11644473600 s before 1970.
  ULARGE_INTEGER t;
  // For unix_seconds 0 this gives 11,644,473,600 × 10,000,000 = 116,444,736,000,000,000 steps. The
  // result tells whether both times were set.
  t.QuadPart = static_cast<unsigned long long>(unix_seconds + 11'644'473'600LL) * 10'000'000ULL;
  const FILETIME when{t.LowPart, t.HighPart};
  const bool set = SetFileTime(h, nullptr, &when, &when);
  CloseHandle(h);
  return set;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input, const std::string& cwd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0))
    throw std::runtime_error("pipe failed");
  // Only the child's ends stay inheritable. If the child held the write end of its own stdin, its
  // input would never end, and our reads of its output would never see the pipe close.
  for (HANDLE ours : {in_write, out_read, err_read}) SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  std::wstring line = platform::Wide(platform::WindowsCommandLine(argv));
  std::wstring block = EnvironmentBlock(env);
  const std::wstring dir = platform::Wide(cwd);
  StartChild(argv, line, block, cwd.empty() ? nullptr : dir.c_str(), startup, process);
  // Closing our copies of the child's ends lets Drain see the end of each pipe once the child
  // exits.
  CloseHandle(in_read);
  CloseHandle(out_write);
  CloseHandle(err_write);
  ProcessResult result;
  // Input is written and stderr is read on their own threads while stdout is read here. Otherwise
  // a full pipe on one side could stall both processes.
  std::thread feeder([&] {
    DWORD written = 0;
    if (!input.empty()) ::WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(in_write);
  });
  std::thread err_reader([&] { result.err = Drain(err_read); });
  result.out = Drain(out_read);
  err_reader.join();
  feeder.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  // Stays 1 if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

// Returns the space the file takes on disk, or -1 when it cannot be opened or queried.
int64_t AllocatedBytes(const std::string& path) {
  HANDLE h =
      CreateFileW(PathOf(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FILE_STANDARD_INFO info{};
  const bool read = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
  CloseHandle(h);
  return read ? static_cast<int64_t>(info.AllocationSize.QuadPart) : -1;
}

// The process's standard output is a pipe whose read end is kept as a C
// run-time descriptor, as the header's POSIX shape holds it.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env) {
  // Only stdout is piped; the child shares this process's stdin and stderr.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) throw std::runtime_error("pipe failed");
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring line = platform::Wide(platform::WindowsCommandLine(argv));
  std::wstring block = EnvironmentBlock(env);
  StartChild(argv, line, block, nullptr, startup, process);
  CloseHandle(out_write);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);  // opened again by id while it runs
  pid_ = static_cast<int>(process.dwProcessId);
  // The descriptor takes ownership of out_read, so the _close in the destructor also closes the
  // handle.
  out_ = _open_osfhandle(reinterpret_cast<intptr_t>(out_read), 0);
}

BackgroundProcess::~BackgroundProcess() {
  // A zero wait only checks for an exit. A child still running is ended with exit code 1 and given
  // up to 30 seconds to go before the pipe is closed.
  if (!WaitExit(std::chrono::milliseconds(0))) {
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid_))) {
      TerminateProcess(h, 1);
      CloseHandle(h);
    }
    WaitExit(std::chrono::seconds(30));
  }
  _close(out_);
}

// Anonymous pipes cannot be waited on, so the pipe is looked at every few
// milliseconds until bytes arrive, it breaks, or the time is up.
bool BackgroundProcess::Fill(std::chrono::milliseconds timeout) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(out_));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    // Peeking fails once the child's write end is closed and nothing is left, and this is reported
    // as the pipe's end.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(5);
  }
  char chunk[4096];
  DWORD got = 0;
  // Bytes are known to be waiting, so this read does not block; it takes at most 4096 of them.
  if (!ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
  buffer_.append(chunk, got);
  return true;
}

std::optional<int> BackgroundProcess::WaitExit(std::chrono::milliseconds timeout) {
  // Once an exit code has been seen it is kept and returned without opening the process again. A
  // process that cannot be opened yields whatever is already known, nullopt if nothing.
  if (status_) return status_;
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid_));
  if (h == nullptr) return status_;
  if (WaitForSingleObject(h, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
    DWORD code = 1;
    GetExitCodeProcess(h, &code);
    status_ = static_cast<int>(code);
  }
  CloseHandle(h);
  return status_;
}

std::string BinaryPath() {
#ifdef PELLARUND_BINARY
  // A build-defined path wins; otherwise a relative default is used.
  return PELLARUND_BINARY;
#else
  return "build-win/pellarund.exe";
#endif
}

// Always false on Windows.
bool IsRoot() { return false; }

// No user here ignores permissions, so the tests never ask for another.
int RunUnprivileged(const std::function<int()>& fn) { return fn(); }

namespace {

SOCKET ConnectLoopback(int port) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);  // counted: each start pairs with the run-time's own
  // Each call starts Winsock again and none cleans up. A failure of either socket or connect
  // throws.
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  return s;
}

}  // namespace

std::string RawExchange(int port, const std::string& request, std::chrono::milliseconds timeout) {
  const SOCKET s = ConnectLoopback(port);
  size_t sent = 0;
  // A send that fails or sends nothing stops the sending early, and the reply is still read.
  while (sent < request.size()) {
    const int n = send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reading ends at the overall deadline, when the peer closes, on a receive error, or once
  // HoldsWholeAnswer sees the full answer. Whatever came, even nothing, is returned.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    WSAPOLLFD pfd{s, POLLRDNORM, 0};
    // WSAPoll's timeout is in milliseconds; a result of zero means it timed out and a negative one
    // means an error.
    if (left.count() <= 0 || WSAPoll(&pfd, 1, static_cast<INT>(left.count())) <= 0) break;
    char chunk[65536];
    const int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    reply.append(chunk, static_cast<size_t>(n));
    if (HoldsWholeAnswer(reply)) break;
  }
  closesocket(s);
  return reply;
}

SilentConnections::SilentConnections(int port, int count) {
  // Opens count connections that send nothing and stay open for as long as this object lives.
  for (int i = 0; i < count; ++i) sockets_.push_back(static_cast<int>(ConnectLoopback(port)));
}

SilentConnections::~SilentConnections() {
  // Closes every connection that was opened.
  for (const int s : sockets_) closesocket(static_cast<SOCKET>(s));
}

}  // namespace pel::testing
