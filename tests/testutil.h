// Helpers for tests: temporary folders, files, child processes, privilege
// dropping and small mounts. Tests only; the product never includes this.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pel::testing {

// A fresh folder under the system temp folder, removed with all its contents
// when the object goes (after making everything writable again).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // path() joined with relative (elements separated by "/"), written with
  // the platform's own separator, as the code under test writes paths.
  std::string operator/(const std::string& relative) const {
#ifdef _WIN32
    std::string native = relative;
    std::replace(native.begin(), native.end(), '/', '\\');
    return path_ + "\\" + native;
#else
    return path_ + "/" + relative;
#endif
  }

 private:
  std::string path_;
};

// Removes path and everything below it through folder descriptors, so that
// any depth and path length work; folders are opened up first, and nothing
// below a mount point is touched. Best effort: what cannot go stays.
void RemoveAll(const std::string& path);

// A chain of folders below dir (which must exist and have a short path),
// one per name, built through folder descriptors so that any depth and path
// length work. When content is not empty, the deepest folder gets a file
// "bottom" holding it.
struct DeepTree {
  std::string bottom;        // the deepest folder's path
  int64_t bottom_bytes = 0;  // what the file "bottom" occupies on disk
};
DeepTree MakeChain(const std::string& dir, const std::vector<std::string>& names, const std::string& content = "");
// depth folders all named name.
DeepTree MakeDeepTree(const std::string& dir, int depth, const std::string& name = "d",
                      const std::string& content = "");

// The exit status of a waitpid() status: the code, or 128 + the signal.
int ExitStatus(int wait_status);

// In a forked child: runs argv[0] with exactly env (and the sanitizer
// options of this process, so a sanitized program fails as its tests do).
[[noreturn]] void ExecWithEnv(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// Waits up to the timeout for the child to end, keeping its exit status in
// status once known; the status, or nullopt while it still runs.
std::optional<int> WaitForChild(int pid, std::optional<int>& status, std::chrono::milliseconds timeout);

// Runs fn in a child process whose main thread may use at most stack_bytes
// of stack and which may hold at most max_fds descriptors; returns the
// child's exit status (128 + signal when it crashed).
int RunLimited(const std::function<int()>& fn, long stack_bytes, int max_fds);

// A fake environment: the variables given, every other name unset.
std::function<std::string(const std::string&)> EnvOf(std::map<std::string, std::string> vars);

// path with the platform's own separator in place of "/", as the code under
// test writes paths it has cleaned.
inline std::string Native(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

// Creates parents as needed.
void WriteFile(const std::string& path, const std::string& content);
void MakeDirs(const std::string& path);
std::string ReadFileText(const std::string& path);
// Everything written to a temporary stream (std::tmpfile), from its start.
std::string ReadStream(std::FILE* stream);
// Sets a path's modification time to now minus the given seconds.
void SetAge(const std::string& path, long long seconds_ago);
// Sets a path's modification time to whole seconds since 1970 (not
// following a link); false when it cannot be set.
bool SetModified(const std::string& path, int64_t unix_seconds);
// What the file system allocated for a path (not following a link), the
// figure sizes are made of; -1 when it cannot be read.
int64_t AllocatedBytes(const std::string& path);

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with exactly the given environment (plus this
// process's sanitizer options) and standard input, and collects its output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input = "", const std::string& cwd = "");

// The built program, for end-to-end tests.
std::string BinaryPath();

// How many times longer a limit on the program's timing is given in a
// sanitized build (the program runs slower, and checks for leaks at exit).
int SanitizerSlowdown();

// Runs fn in a child process as the unprivileged user 65534 (root ignores
// permissions, so "permission denied" can only be tested that way). Returns
// the child's exit status; fn's return value is its exit status.
int RunUnprivileged(const std::function<int()>& fn);

// A mount that lasts while the object lives, undone (detached) in the
// destructor, also when a test fails. mounted() is false where mounting is
// refused (not root, no privileges).
class ScopedMount {
 public:
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool Mounted() const { return mounted_; }
  // Undoes the mount now.
  void Unmount();

 protected:
  ScopedMount() = default;
  std::string dir_;
  bool mounted_ = false;
};

// A small tmpfs on dir (which must exist).
class TmpfsMount : public ScopedMount {
 public:
  explicit TmpfsMount(const std::string& dir, const std::string& size = "16m");
};

// The folder from shown again at onto (which must exist): a bind mount,
// which stays on the device of from.
class BindMount : public ScopedMount {
 public:
  BindMount(const std::string& from, const std::string& onto);
};

bool IsRoot();

// A program running in the background, its standard output on a pipe (the
// other streams are shared with the test). Stopped (SIGTERM, then SIGKILL)
// and reaped when the object goes.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The next line of standard output without its newline; nullopt when no
  // whole line came within the timeout or the output ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  int Pid() const { return pid_; }
  // Standard output that has arrived so far and was not returned as a line.
  std::string Pending(std::chrono::milliseconds wait);
  // Waits up to the timeout for the process to end by itself; its exit
  // status, or nullopt while it still runs.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  bool Fill(std::chrono::milliseconds timeout);

  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

// True once reply holds an answer's head and as much body as its
// Content-Length announces.
bool HoldsWholeAnswer(const std::string& reply);

// An HTTP answer as tests read it; header names in any letter case.
struct CaselessLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaders = std::multimap<std::string, std::string, CaselessLess>;
struct HttpAnswer {
  int status = 0;  // 0: no answer came
  HttpHeaders headers;
  std::string body;
};

// The first answer of a raw exchange (its body as long as its
// Content-Length says).
HttpAnswer ParseAnswer(const std::string& raw);

// One request to 127.0.0.1:port with its Host line, the given head lines
// (each "Name: value"), a Content-Length for a non-empty body, and
// "Connection: close".
HttpAnswer HttpCall(int port, const std::string& method, const std::string& path, const std::vector<std::string>& lines,
                    const std::string& body = "", std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Sends the bytes to 127.0.0.1:port as they are and returns what comes back
// until the server closes the connection, the timeout passes, or one whole
// answer (its head and the body its Content-Length announces) has arrived.
std::string RawExchange(int port, const std::string& request,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Connections to 127.0.0.1:port that never send a byte, closed when the
// object goes.
class SilentConnections {
 public:
  SilentConnections(int port, int count);
  ~SilentConnections();
  SilentConnections(const SilentConnections&) = delete;
  SilentConnections& operator=(const SilentConnections&) = delete;
  size_t Open() const { return sockets_.size(); }

 private:
  std::vector<int> sockets_;
};

// Connections to 127.0.0.1:port that send the bytes of head one at a time,
// a byte on each connection per Step, as slow-header attacks do; closed
// when the object goes.
class TrickleConnections {
 public:
  TrickleConnections(int port, int count, std::string head);
  ~TrickleConnections();
  TrickleConnections(const TrickleConnections&) = delete;
  TrickleConnections& operator=(const TrickleConnections&) = delete;
  // Sends the next byte on each connection that still takes one.
  void Step();

 private:
  std::vector<int> sockets_;
  std::string head_;
  size_t sent_ = 0;
};

// Children of this process that have ended but were never reaped.
std::vector<int> ZombieChildren();

}  // namespace pel::testing
