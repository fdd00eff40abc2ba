/*
 * Finds, starts and waits for child processes on POSIX. FindProgram walks the colon-separated
 * search path through IsExecutable. StartProcess spawns the program directly from a path, with
 * /dev/null as stdin, stdout and stderr, no inherited descriptors above 2, and a clean signal
 * setup. WaitProcess reaps the child and reports success only for an exit status of 0.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors_posix.h"
#include "platform/process.h"

extern char** environ;

namespace pel::platform {

// stat follows symlinks, so a link to an executable regular file qualifies; access checks the real
// user's permission.
bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& name, const std::string& search_path) {
  if (name.empty()) return "";
  // A name that contains a slash, such as ./x, is taken as a path and is not searched for.
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : "";
  size_t start = 0;
  // The <= bound lets the entry after the last colon be read; for example, "/bin:" yields "/bin"
  // and then an empty entry, which is skipped.
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string dir = search_path.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would find programs in whatever folder the
    // program was started from.
    if (!dir.starts_with('/')) continue;
    const std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  return "";
}

Result<ChildProcess> StartProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argv_text's strings, so argv_text must outlive the posix_spawn call.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0, 1 and 2 are opened on /dev/null: read-only for input, write-only for the two
  // outputs.
  for (int stream = 0; stream <= 2; ++stream)
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
  // Listening and connected sockets must not live on in a child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no signal blocked and SIGPIPE at its default,
  // whatever this program set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags posix_spawn ignores the mask and default set above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn does no path search, so program must already be a path, as FindProgram returns it.
  const int err = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly instead of setting errno, so err is what gets
  // reported.
  if (err != 0) return std::unexpected(ErrnoError("start", program, err));
  return ChildProcess{static_cast<long>(pid)};
}

bool WaitProcess(ChildProcess child) {
  int status = 0;
  // waitpid is retried after a signal interrupts it; any other failure counts as an unsuccessful
  // child.
  while (waitpid(static_cast<pid_t>(child.id), &status, 0) < 0)
    if (errno != EINTR) return false;
  // A child killed by a signal did not exit normally, so it counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pel::platform
