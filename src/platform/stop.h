// The user's request to stop the program from outside: SIGINT or SIGTERM on
// POSIX; Ctrl+C, Ctrl+Break or the console's closing on Windows. Such a
// request ends the program without running its destructors, so what it
// would leave behind (a file holding a secret, say) is removed here first.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"

namespace pel::platform {

// While the object lives, a stop request runs on_stop, never inside a signal
// handler (on POSIX a thread of the object's own reads the signal from a
// pipe), so on_stop may take locks, allocate and remove files. The program
// then ends as the request would have ended it, so its parent sees the
// usual status (killed by that signal on POSIX); a signal the program was
// started ignoring stays ignored. on_stop runs on a thread of its own while
// the rest of the program goes on. One object per process at a time: signal
// handlers are the process's own. Destroying it waits for an on_stop that
// runs, and restores the handling found.
class StopHandler {
 public:
  static Result<std::unique_ptr<StopHandler>> Install(std::function<void()> on_stop);
  ~StopHandler();
  StopHandler(const StopHandler&) = delete;
  StopHandler& operator=(const StopHandler&) = delete;

  struct State;

 private:
  explicit StopHandler(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pel::platform
