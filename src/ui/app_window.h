// The app's window: a native window with a web view, else an app-mode
// browser window. Which one opens, and when the program ends, is decided by
// the window half of cmdUI.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browsers.h"
#include "platform/system.h"

namespace pel::ui {

// Switches both window kinds get: no extensions, self-updates, sync or
// background traffic, and (almost) no disk cache.
inline const std::vector<std::string> browserArgs = {"--disable-extensions", "--disable-component-update",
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
bool nativeWindow(const std::string& data_dir, const std::string& address);

// The arguments of an app-mode browser, in order: the app address, the
// profile folder, no first-run or default-browser questions, the window
// size, then browserArgs.
std::vector<std::string> appModeArgs(const std::string& address, const std::string& profile);

// Starts the first of appBrowsers that starts, in app mode with the profile
// data_dir + "/ui-profile", and returns true; false when none started. A
// waiter thread then raises closed when the browser process ends more than
// 5 seconds after its start (a browser that hands the address to a running
// instance and exits at once does not end the program).
bool openWindow(const std::string& data_dir, const std::string& address, std::shared_ptr<ClosedSignal> closed,
                const platform::EnvFn& env = platform::GetEnv);

}  // namespace pel::ui
