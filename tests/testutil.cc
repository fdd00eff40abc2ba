/*
 * Shared helpers for the tests, built mostly on POSIX and Linux calls: temporary folders and the
 * descriptor-by-descriptor walk that removes them, deep folder chains, child processes started
 * through ExecWithEnv with an exact environment, and mounts undone when their object goes.
 * Processes are reaped with waitpid, and ExitStatus turns the result into a number.
 * BackgroundProcess keeps its child's status in status_ through WaitForChild, so the child is
 * reaped once and later waits return the kept value. The network helpers open loopback TCP
 * connections and either send raw bytes, send nothing, or send one byte per Step.
 */
#include "tests/testutil.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace pel::testing {

TempDir::TempDir() {
  // TMPDIR counts only when set and non-empty; otherwise /tmp is used.
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/pellarund-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // canonical resolves any symbolic link in the base, so path_ is the folder's real path.
  path_ = fs::canonical(templ).string();
  // mkdtemp creates the folder as 0700; 0755 lets another user, such as the one RunUnprivileged
  // switches to, enter it.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() { RemoveAll(path_); }

namespace {

// The names in an open folder, without "." and "..".
std::vector<std::string> NamesIn(int fd) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate keeps
  // the caller's fd open.
  const int copy = dup(fd);
  DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return names;
  }
  // The duplicate shares its read position with fd, so an earlier listing of the same folder would
  // otherwise make this one start at its end.
  rewinddir(dir);
  while (const struct dirent* rec = readdir(dir)) {
    const std::string name = rec->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace

void RemoveAll(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // For "/tmp/x/y" the parent is "/tmp/x" and the name is "y"; for "/y" the parent is "/".
  const std::string parent_path = slash == 0 ? "/" : path.substr(0, slash);
  const int parent = open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  struct stat top {};
  // top.st_dev is the parent's device; a folder found below on another device is treated as a
  // mount point.
  fstat(parent, &top);
  // One level per folder entered: its name and the names in it that could
  // not be removed. Only the deepest folder is open; going up is by "..".
  struct Level {
    std::string name;
    std::set<std::string> stuck;
  };
  std::vector<Level> levels{{path.substr(slash + 1), {}}};
  // Restores owner permissions first, so a folder a test made unreadable can still be listed and
  // emptied.
  fchmodat(parent, levels[0].name.c_str(), 0700, AT_SYMLINK_NOFOLLOW);
  int cur = openat(parent, levels[0].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (cur < 0) {
    // Opening fails for a file or a symbolic link (O_NOFOLLOW), so the entry itself is unlinked
    // instead.
    unlinkat(parent, levels[0].name.c_str(), 0);
    close(parent);
    return;
  }
  // Depth first without recursion: each pass lists the current folder, removes files and empty
  // folders, and enters the first folder that will not go. When a pass enters nothing, the folder
  // is finished and the walk climbs one level.
  while (cur >= 0) {
    bool entered = false;
    for (const std::string& name : NamesIn(cur)) {
      // Stuck names are skipped, so an entry that could not go is not retried on every pass. A
      // plain unlinkat removes anything but a folder.
      if (levels.back().stuck.contains(name) || unlinkat(cur, name.c_str(), 0) == 0) continue;
      // AT_REMOVEDIR succeeds only on an empty folder.
      if (unlinkat(cur, name.c_str(), AT_REMOVEDIR) == 0) continue;
      fchmodat(cur, name.c_str(), 0700, AT_SYMLINK_NOFOLLOW);
      const int child = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct statx stx {};
      const bool mount_point =
          child >= 0 && statx(child, "", AT_EMPTY_PATH, STATX_TYPE, &stx) == 0 &&
          ((stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) || makedev(stx.stx_dev_major, stx.stx_dev_minor) != top.st_dev);
      if (child < 0 || mount_point) {
        if (child >= 0) close(child);
        levels.back().stuck.insert(name);
        continue;
      }
      // Only the deepest folder's descriptor stays open, so neither depth nor path length is
      // limited by descriptor count or PATH_MAX.
      close(cur);
      cur = child;
      levels.push_back({name, {}});
      entered = true;
      break;
    }
    if (entered) continue;
    const std::string name = levels.back().name;
    levels.pop_back();
    if (levels.empty()) {
      close(cur);
      cur = -1;
      // The top folder is removed through the parent opened at the start.
      unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      break;
    }
    // No path is kept, so the walk goes up through "..".
    const int up = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(cur);
    cur = up;
    // A folder that stays non-empty becomes stuck in its parent, which then also fails to go; the
    // failure climbs to the top. If ".." cannot be opened, cur is -1 and the walk ends.
    if (cur >= 0 && unlinkat(cur, name.c_str(), AT_REMOVEDIR) != 0) levels.back().stuck.insert(name);
  }
  close(parent);
}

DeepTree MakeDeepTree(const std::string& dir, int depth, const std::string& name, const std::string& content) {
  // For depth 3 and name "d", the result is dir/d/d/d.
  return MakeChain(dir, std::vector<std::string>(static_cast<size_t>(depth), name), content);
}

DeepTree MakeChain(const std::string& dir, const std::vector<std::string>& names, const std::string& content) {
  DeepTree tree{dir};
  int cur = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (cur < 0) throw std::runtime_error("cannot open " + dir);
  for (const std::string& name : names) {
    // EEXIST is accepted, so building over an existing chain reuses it.
    if (mkdirat(cur, name.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir failed");
    const int next = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(cur);
    if (next < 0) throw std::runtime_error("open failed");
    cur = next;
    // bottom is built as a string, although at large depths it may be too long to pass to open.
    tree.bottom += "/" + name;
  }
  if (!content.empty()) {
    const int file = openat(cur, "bottom", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      throw std::runtime_error("cannot write the bottom file");
    // fsync comes before fstat so that blocks the file system allocates only when writing out are
    // counted.
    fsync(file);
    struct stat st {};
    fstat(file, &st);
    // st_blocks counts 512-byte units; one byte on a file system with 4096-byte blocks gives 8
    // blocks, or 4096 bytes.
    tree.bottom_bytes = static_cast<int64_t>(st.st_blocks) * 512;
    close(file);
  }
  close(cur);
  return tree;
}

int ExitStatus(int wait_status) {
  // exit(3) gives 3; being killed by SIGKILL (9) gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

void ExecWithEnv(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::vector<std::string> env_text;
  // env is a std::map, so the variables come out in key order.
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // A sanitized build's program must fail on a finding as its tests do.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = getenv(name); value && !env.contains(name))
      env_text.push_back(std::string(name) + "=" + value);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  // execve does no PATH search, so argv[0] must be a path. If it returns, the child exits with
  // 127.
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

std::optional<int> WaitForChild(int pid, std::optional<int>& status, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Once status is set, no further waitpid is made, because a reaped pid cannot be waited for
  // again. A zero timeout checks once.
  while (!status) {
    int wait_status = 0;
    if (waitpid(pid, &wait_status, WNOHANG) == pid) {
      status = ExitStatus(wait_status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Checks every 20 ms until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

int RunLimited(const std::function<int()>& fn, long stack_bytes, int max_fds) {
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit stack { static_cast<rlim_t>(stack_bytes), static_cast<rlim_t>(stack_bytes) };
    const struct rlimit fds { static_cast<rlim_t>(max_fds), static_cast<rlim_t>(max_fds) };
    // The soft and hard limits are equal, so fn cannot raise them. Exit code 125 means a limit
    // could not be set.
    if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_NOFILE, &fds) != 0) _exit(125);
    // _exit skips the atexit handlers and static destructors copied from the test process, so they
    // do not run twice.
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitStatus(status);
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Throws if opening or writing the file failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  // A missing or unreadable file gives an empty string.
  buffer << in.rdbuf();
  return buffer.str();
}

void SetAge(const std::string& path, long long seconds_ago) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  // Access and modification times are both set; for example, 86400 makes the path a day old. A
  // failure is ignored.
  times[0].tv_sec -= seconds_ago;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool SetModified(const std::string& path, int64_t unix_seconds) {
  const struct timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int64_t AllocatedBytes(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  // lstat, so a link's own blocks are counted, not its target's.
  return static_cast<int64_t>(st.st_blocks) * 512;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input, const std::string& cwd) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of stdin's write end, or its own reads would never reach end of
    // file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Exit code 126 means the working folder could not be entered.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    ExecWithEnv(argv, env);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Feed stdin while draining both outputs, so large outputs never block.
  size_t written = 0;
  // With no input, the write end closes at once, so the child sees end of file immediately.
  if (input.empty()) close(in_pipe[1]), in_pipe[1] = -1;
  ProcessResult result;
  bool out_open = true, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
    // A failed poll, for example one broken by a signal, is simply retried.
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_pipe[1]) {
        const ssize_t w = write(in_pipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Partial writes advance written. The pipe closes once everything is sent or a write
        // fails.
        if (w < 0 || written == input.size()) close(in_pipe[1]), in_pipe[1] = -1;
        continue;
      }
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      // Zero or an error marks that output closed. The loop ends when both are closed, which
      // happens once every holder of their write ends has exited.
      if (r <= 0) {
        (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
        continue;
      }
      (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<size_t>(r));
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // The blocking wait comes only after both outputs are drained, so a child that fills a pipe
  // cannot deadlock with the wait.
  waitpid(pid, &status, 0);
  result.status = ExitStatus(status);
  return result;
}

int SanitizerSlowdown() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return 5;
#endif
#endif
  return 1;
}

std::string BinaryPath() {
#ifdef PELLARUND_BINARY
  return PELLARUND_BINARY;
#else
  // Without the build's macro, the path is relative to the test's working folder.
  return "build/pellarund";
#endif
}

int RunUnprivileged(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Dropping supplementary groups needs privilege, so a failure is tolerated only when not
    // running as root.
    if (setgroups(0, nullptr) != 0 && geteuid() == 0) _exit(125);
    // The group is changed before the user, because once the user is dropped the group can no
    // longer be changed. A caller that is not root gets 125 here.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(125);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitStatus(status);
}

ScopedMount::~ScopedMount() { Unmount(); }

void ScopedMount::Unmount() {
  // MNT_DETACH unmounts even while the folder is busy. Clearing mounted_ keeps the destructor from
  // unmounting a second time.
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  mounted_ = false;
}

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& size) {
  dir_ = dir;
  // For the default size, the options are "size=16m,mode=0755".
  const std::string options = "size=" + size + ",mode=0755";
  mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

BindMount::BindMount(const std::string& from, const std::string& onto) {
  dir_ = onto;
  mounted_ = mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool IsRoot() { return geteuid() == 0; }

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env) {
  int out_pipe[2];
  if (pipe(out_pipe)) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], 1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    ExecWithEnv(argv, env);
  }
  // The parent closes its write end so that Fill sees end of output once the child and anything it
  // started have exited. Standard input and standard error stay shared with the test.
  close(out_pipe[1]);
  out_ = out_pipe[0];
}

BackgroundProcess::~BackgroundProcess() {
  // An already-ended child is reaped first. Otherwise it gets SIGTERM and 5 s, then SIGKILL and up
  // to 30 s, so no zombie remains.
  if (!WaitExit(std::chrono::milliseconds(0))) {
    kill(pid_, SIGTERM);
    if (!WaitExit(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      WaitExit(std::chrono::seconds(30));
    }
  }
  close(out_);
}

bool BackgroundProcess::Fill(std::chrono::milliseconds timeout) {
  struct pollfd fd = {out_, POLLIN, 0};
  // Returns false on a timeout, a failed poll, end of output or a read error. Otherwise one read
  // of at most 4096 bytes is appended to buffer_.
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(out_, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<int> BackgroundProcess::WaitExit(std::chrono::milliseconds timeout) {
  // Shares status_ with the destructor, so the child is reaped only once.
  return WaitForChild(pid_, status_, timeout);
}

namespace {

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  return fd;
}

}  // namespace

std::string RawExchange(int port, const std::string& request, std::chrono::milliseconds timeout) {
  const int fd = ConnectLoopback(port);
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a peer that has closed into an error result instead of a SIGPIPE. Sending
    // stops at the first failure.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One deadline covers all reads: if the first chunk arrives after 3 s of a 10 s timeout, the
    // next poll waits at most about 7 s.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd pfd = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[65536];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    reply.append(chunk, static_cast<size_t>(n));
    if (HoldsWholeAnswer(reply)) break;
  }
  close(fd);
  return reply;
}

SilentConnections::SilentConnections(int port, int count) {
  // Each socket stays connected, without sending, until the destructor closes it.
  for (int i = 0; i < count; ++i) sockets_.push_back(ConnectLoopback(port));
}

SilentConnections::~SilentConnections() {
  for (const int fd : sockets_) close(fd);
}

TrickleConnections::TrickleConnections(int port, int count, std::string head) : head_(std::move(head)) {
  for (int i = 0; i < count; ++i) sockets_.push_back(ConnectLoopback(port));
}

TrickleConnections::~TrickleConnections() {
  for (const int fd : sockets_) close(fd);
}

void TrickleConnections::Step() {
  if (sent_ >= head_.size()) return;
  // MSG_DONTWAIT keeps a full send buffer from blocking. Results are ignored, so a connection the
  // server closed just loses the byte. A 16-byte head takes 16 Steps.
  for (const int fd : sockets_) send(fd, head_.data() + sent_, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ++sent_;
}

std::vector<int> ZombieChildren() {
  std::vector<int> zombies;
  const std::string self = std::to_string(getpid());
  // Entries that are not processes have no readable stat, so ReadFileText gives an empty string,
  // which has no ")" and is skipped. The same happens to a process that ends during the scan.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = ReadFileText(entry.path().string() + "/stat");
    // pid (comm) state ppid ...: comm may hold spaces, so read after ")".
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (state == "Z" && ppid == self) zombies.push_back(std::stoi(entry.path().filename().string()));
  }
  return zombies;
}

}  // namespace pel::testing
