#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/errors_posix.h"
#include "platform/fd.h"
#include "platform/stop.h"

namespace pel::platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
// What the destructor writes to end the watcher: no signal is numbered 0.
constexpr char kEndWatch = 0;

// The pipe's write end, or -1: a signal handler reaches nothing but what is
// global, so this is the one place the handler finds it.
std::atomic<int>& StopPipeIn() {
  static std::atomic<int> fd{-1};
  return fd;
}

// Async-signal-safe only: the signal's number goes down the pipe, whose
// write end never blocks (a full pipe already holds a request).
void OnStopSignal(int signal_number) {
  const int saved = errno;
  const int fd = StopPipeIn().load();
  const char byte = static_cast<char>(signal_number);
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

// The signal's default action, which ends the process as if no handler had
// been there.
[[noreturn]] void EndBy(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached unless the action was changed meanwhile
}

}  // namespace

struct StopHandler::State {
  Fd pipe_out;  // read by the watcher
  Fd pipe_in;
  std::function<void()> on_stop;
  struct sigaction previous[std::size(kStopSignals)] = {};
  std::thread watcher;

  void Watch() const {
    for (;;) {
      char byte = kEndWatch;
      const ssize_t got = read(pipe_out.get(), &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == kEndWatch) return;
      on_stop();
      EndBy(byte);
    }
  }
};

Result<std::unique_ptr<StopHandler>> StopHandler::Install(std::function<void()> on_stop) {
  auto state = std::make_unique<State>();
  state->on_stop = std::move(on_stop);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(ErrnoError("stop signal pipe", errno));
  state->pipe_out = Fd(ends[0]);
  state->pipe_in = Fd(ends[1]);
  if (fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) return std::unexpected(ErrnoError("stop signal pipe", errno));
  int none = -1;
  if (!StopPipeIn().compare_exchange_strong(none, ends[1])) return Fail("a stop handler is already installed");
  try {
    state->watcher = std::thread([watched = state.get()] { watched->Watch(); });
  } catch (const std::system_error& e) {
    StopPipeIn().store(-1);
    return Fail(std::string("couldn't start the stop watcher: ") + e.what());
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &state->previous[i]);
    // A signal the program was started ignoring (a background job of a
    // script) is not the user's request to stop it.
    if (state->previous[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
  }
  return std::unique_ptr<StopHandler>(new StopHandler(std::move(state)));
}

StopHandler::StopHandler(std::unique_ptr<State> state) : state_(std::move(state)) {}

StopHandler::~StopHandler() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &state_->previous[i], nullptr);
  StopPipeIn().store(-1);
  // A signal taken before the lines above is in the pipe ahead of this
  // byte, and its on_stop runs (and ends the program) before the watcher
  // reads it. A full pipe needs no byte more.
  const char end = kEndWatch;
  while (write(state_->pipe_in.get(), &end, 1) < 0 && errno == EINTR) {
  }
  state_->watcher.join();
}

}  // namespace pel::platform
