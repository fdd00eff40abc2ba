/*
 * Starts and stops background processes for the desktop tests and talks to an X server.
 * GroupProcess forks a child that leads its own process group, with stdin from /dev/null and
 * stdout and stderr in files. Its destructor kills the whole group and reaps the child unless
 * WaitFor has already filled status_. VirtualDisplay forks Xvfb with -displayfd and reads the
 * display number from a pipe, blocking until the server writes it or exits. RequestWindowClose
 * loads libX11 at run time to send a WM_DELETE_WINDOW message, and RunOnDisplay runs a command
 * with only DISPLAY and PATH set and splits its output into lines.
 */
#include "tests/desktop_util.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "platform/process.h"
#include "tests/testutil.h"

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include <X11/Xlib.h>

namespace pel::testing {

GroupProcess::GroupProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env, const std::string& out_file,
                                     const std::string& err_file) {
  pid_ = fork();
  // The parent returns here, and so does a failed fork, which leaves pid_ at -1 for the destructor
  // to ignore; only the child goes on.
  if (pid_ != 0) return;
  // The child leads a new group whose id is its pid, so the destructor's kill(-pid_) also reaches
  // any programs it starts.
  setpgid(0, 0);
  const int null_fd = open("/dev/null", O_RDONLY);
  const int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Exits with 126 when any of the files cannot be opened, so the parent sees that status and the
  // program never runs.
  if (null_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
  dup2(null_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  ExecWithEnv(argv, env);
}

GroupProcess::~GroupProcess() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  // Reaps the child only while status_ is empty; WaitFor hands status_ to WaitForChild.
  if (!status_) waitpid(pid_, nullptr, 0);
}

std::optional<int> GroupProcess::WaitFor(std::chrono::milliseconds timeout) {
  return WaitForChild(pid_, status_, timeout);
}

VirtualDisplay::VirtualDisplay() {
  const std::string xvfb = platform::FindProgram("Xvfb", "/usr/bin:/bin");
  // Without Xvfb, name_ stays empty so Available() is false, and pid_ stays -1 so the destructor
  // does nothing.
  if (xvfb.empty()) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    close(fds[0]);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    // -displayfd names the pipe's write end by number; the descriptor survives execl because
    // pipe() sets no close-on-exec flag.
    const std::string fd_text = std::to_string(fds[1]);
    execl(xvfb.c_str(), "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
          "-noreset", nullptr);
    _exit(127);
  }
  // Closing the parent's copy of the write end lets read() return 0 if Xvfb exits without writing,
  // instead of blocking.
  close(fds[1]);
  // Xvfb writes the display number once it accepts clients.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // The digits "12" read before the newline give name_ ":12"; an empty read leaves the display
  // unavailable.
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  // SIGTERM goes only to the server's own pid, which is then reaped.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool RequestWindowClose(const std::string& display, unsigned long window) {
  // libX11 is there wherever GTK is; it is opened here so that the tests
  // link no X library either.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  // decltype of each Xlib declaration gives the dlsym result its exact function type; any of the
  // four may be null, which is checked below.
  auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
  auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
  auto send_event = reinterpret_cast<decltype(&XSendEvent)>(dlsym(x11, "XSendEvent"));
  auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
  Display* connection = open_display ? open_display(display.c_str()) : nullptr;
  if (connection == nullptr || !intern_atom || !send_event || !close_display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = intern_atom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(intern_atom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With the window as destination and NoEventMask, the event goes to the client that created the
  // window.
  send_event(connection, window, False, NoEventMask, &event);
  close_display(connection);  // flushes the request
  return true;
}

std::vector<std::string> RunOnDisplay(const std::string& display, const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  // Resolves the program name against /usr/bin:/bin only; argv must not be empty.
  args[0] = platform::FindProgram(args[0], "/usr/bin:/bin");
  const ProcessResult result = RunProcess(args, {{"DISPLAY", display}, {"PATH", "/usr/bin:/bin"}});
  std::vector<std::string> lines;
  std::istringstream text(result.out);
  // getline drops each newline, so output that ends in a newline yields no trailing empty line.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

}  // namespace pel::testing
