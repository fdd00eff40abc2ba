// The app's window: a native window with a web view, else an app-mode
// browser window. Which one opens, and when the program ends, is decided by
// the window half of cmdUI.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/browsers.h"
#include "platform/system.h"

namespace pel::window {

// Switches both window kinds get: no extensions, self-updates, sync or
// background traffic, and (almost) no disk cache.
inline const std::vector<std::string> kBrowserArgs = {"--disable-extensions", "--disable-component-update",
                                                      "--disable-sync",       "--disable-background-networking",
                                                      "--disk-cache-size=1",  "--disable-gpu-shader-disk-cache"};

// A one-shot signal: the user closed the app-mode browser window. Raised at
// most once, by the browser's waiter; read by the waiting loop of cmdUI.
// Safe on any thread.
class ClosedSignal {
 public:
  void Raise();
  // Waits until the signal is raised or the timeout passes; true when raised.
  bool WaitFor(std::chrono::steady_clock::duration timeout);

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// Shows address in a native window, on the program's first thread, until
// the user closes it: true then. False at once when no native window can be
// made (no display, GTK or WebKitGTK missing). The page's web data lives in
// data_dir + "/webview".
bool NativeWindow(const std::string& data_dir, const std::string& address);

// The arguments of an app-mode browser, in order: the app address, the
// profile folder, no first-run or default-browser questions, the window
// size, then browserArgs.
std::vector<std::string> AppModeArgs(const std::string& address, const std::string& profile);

// Starts the first of appBrowsers that starts, in app mode with the profile
// data_dir + "/ui-profile", and returns true; false when none started. A
// waiter thread then raises closed when the browser process ends more than
// 5 seconds after its start (a browser that hands the address to a running
// instance and exits at once does not end the program), and calls failed
// (when given) when it ends sooner with a failure status.
bool OpenWindow(const std::string& data_dir, const std::string& address, std::shared_ptr<ClosedSignal> closed,
                const platform::EnvFn& env = platform::GetEnv, std::function<void()> failed = {});

// What a browser is started with instead of the page's address: any local
// user can read a program's command line, and the address carries the
// token. A small page in a file only this user can read sends the browser
// on to the address. It lives in $XDG_RUNTIME_DIR/pellarund when that is
// set to a full path, else in the data folder's "launch" folder, and is
// removed when the object goes.
class LaunchFile {
 public:
  static Result<LaunchFile> Write(const std::string& data_dir, const std::string& address,
                                  const platform::EnvFn& env = platform::GetEnv);
  LaunchFile(LaunchFile&& other) noexcept : path_(std::exchange(other.path_, "")) {}
  LaunchFile& operator=(LaunchFile&&) = delete;
  LaunchFile(const LaunchFile&) = delete;
  ~LaunchFile();

  const std::string& Path() const { return path_; }
  // The file's file: address, for a browser's command line.
  std::string Uri() const;

 private:
  explicit LaunchFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The launch page's document: it goes on to address at once, and offers a
// link to it should the browser not follow.
std::string LaunchPage(const std::string& address);

}  // namespace pel::window
