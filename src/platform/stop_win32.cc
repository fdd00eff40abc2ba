#include <windows.h>

#include <mutex>

#include "platform/stop.h"

namespace pel::platform {

namespace {

// The installed handler's action. The system calls a console handler with
// nothing but the event, so this is the one place it finds it; the lock
// keeps the action alive while it runs.
struct Installed {
  std::mutex mu;
  const std::function<void()>* on_stop = nullptr;
};
Installed& Current() {
  static Installed installed;
  return installed;
}

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  Installed& installed = Current();
  std::lock_guard lock(installed.mu);
  if (installed.on_stop) (*installed.on_stop)();
  return FALSE;  // the handlers after it, and last the system's, end the program
}

}  // namespace

struct StopHandler::State {
  std::function<void()> on_stop;
};

Result<std::unique_ptr<StopHandler>> StopHandler::Install(std::function<void()> on_stop) {
  auto state = std::make_unique<State>();
  state->on_stop = std::move(on_stop);
  Installed& installed = Current();
  {
    std::lock_guard lock(installed.mu);
    if (installed.on_stop) return Fail("a stop handler is already installed");
    installed.on_stop = &state->on_stop;
  }
  // Without a console there are no console events, and nothing to handle.
  SetConsoleCtrlHandler(OnConsoleStop, TRUE);
  return std::unique_ptr<StopHandler>(new StopHandler(std::move(state)));
}

StopHandler::StopHandler(std::unique_ptr<State> state) : state_(std::move(state)) {}

StopHandler::~StopHandler() {
  SetConsoleCtrlHandler(OnConsoleStop, FALSE);
  Installed& installed = Current();
  std::lock_guard lock(installed.mu);
  installed.on_stop = nullptr;
}

}  // namespace pel::platform
