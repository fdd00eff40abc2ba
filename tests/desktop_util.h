// Helpers for the desktop app's tests: programs left running in the
// background, a virtual X display, and closing a window the way a window
// manager does. Tests only.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pel::testing {

// A program started in a process group of its own, its standard output and
// error going to files. When the object goes, whatever still runs of the
// group is killed and the program is reaped.
class GroupProcess {
 public:
  GroupProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& out_file, const std::string& err_file);
  ~GroupProcess();
  GroupProcess(const GroupProcess&) = delete;
  GroupProcess& operator=(const GroupProcess&) = delete;

  int Pid() const { return pid_; }
  // The exit status (128 + signal when killed) once the program ended
  // within the timeout; nullopt while it still runs.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  std::optional<int> status_;
};

// An Xvfb server on a display number of its own choosing, 1600 x 1000
// pixels, stopped when the object goes. available() is false where Xvfb is
// not installed or does not start.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Available() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }  // like ":12"

 private:
  int pid_ = -1;
  std::string name_;
};

// Asks the window to close as a window manager does when the user clicks
// its close button (a WM_DELETE_WINDOW message). False when the display
// cannot be opened.
bool RequestWindowClose(const std::string& display, unsigned long window);

// Lines a command printed on standard output, run with the display set.
std::vector<std::string> RunOnDisplay(const std::string& display, const std::vector<std::string>& argv);

}  // namespace pel::testing
