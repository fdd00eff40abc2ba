#include "tests/testutil.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pel::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/pellarund-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(templ).string();
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() { RemoveAll(path_); }

namespace {

// The names in an open folder, without "." and "..".
std::vector<std::string> namesIn(int fd) {
  std::vector<std::string> names;
  const int copy = dup(fd);
  DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return names;
  }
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
  const std::string parent_path = slash == 0 ? "/" : path.substr(0, slash);
  const int parent = open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  struct stat top {};
  fstat(parent, &top);
  // One level per folder entered: its name and the names in it that could
  // not be removed. Only the deepest folder is open; going up is by "..".
  struct level {
    std::string name;
    std::set<std::string> stuck;
  };
  std::vector<level> levels{{path.substr(slash + 1), {}}};
  fchmodat(parent, levels[0].name.c_str(), 0700, AT_SYMLINK_NOFOLLOW);
  int cur = openat(parent, levels[0].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (cur < 0) {
    unlinkat(parent, levels[0].name.c_str(), 0);
    close(parent);
    return;
  }
  while (cur >= 0) {
    bool entered = false;
    for (const std::string& name : namesIn(cur)) {
      if (levels.back().stuck.contains(name) || unlinkat(cur, name.c_str(), 0) == 0) continue;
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
      unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      break;
    }
    const int up = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(cur);
    cur = up;
    if (cur >= 0 && unlinkat(cur, name.c_str(), AT_REMOVEDIR) != 0) levels.back().stuck.insert(name);
  }
  close(parent);
}

DeepTree MakeDeepTree(const std::string& dir, int depth, const std::string& name, const std::string& content) {
  return MakeChain(dir, std::vector<std::string>(static_cast<size_t>(depth), name), content);
}

DeepTree MakeChain(const std::string& dir, const std::vector<std::string>& names, const std::string& content) {
  DeepTree tree{dir};
  int cur = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (cur < 0) throw std::runtime_error("cannot open " + dir);
  for (const std::string& name : names) {
    if (mkdirat(cur, name.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir failed");
    const int next = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(cur);
    if (next < 0) throw std::runtime_error("open failed");
    cur = next;
    tree.bottom += "/" + name;
  }
  if (!content.empty()) {
    const int file = openat(cur, "bottom", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      throw std::runtime_error("cannot write the bottom file");
    fsync(file);
    struct stat st {};
    fstat(file, &st);
    tree.bottom_bytes = static_cast<int64_t>(st.st_blocks) * 512;
    close(file);
  }
  close(cur);
  return tree;
}

int RunLimited(const std::function<int()>& fn, long stack_bytes, int max_fds) {
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit stack { static_cast<rlim_t>(stack_bytes), static_cast<rlim_t>(stack_bytes) };
    const struct rlimit fds { static_cast<rlim_t>(max_fds), static_cast<rlim_t>(max_fds) };
    if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_NOFILE, &fds) != 0) _exit(125);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::function<std::string(const std::string&)> EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) {
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string ReadStream(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, stream)) text.append(buffer, n);
  return text;
}

void SetAge(const std::string& path, long long seconds_ago) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds_ago;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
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
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    // A sanitized build's program must fail on a finding as its tests do.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = getenv(name); value && !env.contains(name))
        env_text.push_back(std::string(name) + "=" + value);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Feed stdin while draining both outputs, so large outputs never block.
  size_t written = 0;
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
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_pipe[1]) {
        const ssize_t w = write(in_pipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) close(in_pipe[1]), in_pipe[1] = -1;
        continue;
      }
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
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
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string BinaryPath() {
#ifdef PELLARUND_BINARY
  return PELLARUND_BINARY;
#else
  return "build/pellarund";
#endif
}

int RunUnprivileged(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 && geteuid() == 0) _exit(125);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(125);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ScopedMount::~ScopedMount() { unmount(); }

void ScopedMount::unmount() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  mounted_ = false;
}

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& size) {
  dir_ = dir;
  const std::string options = "size=" + size + ",mode=0755";
  mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

BindMount::BindMount(const std::string& from, const std::string& onto) {
  dir_ = onto;
  mounted_ = mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool IsRoot() { return geteuid() == 0; }

}  // namespace pel::testing
