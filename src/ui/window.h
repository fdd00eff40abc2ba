// The window half of `ui`: shows the page once the server runs, and decides
// when the program ends.
//
// Today the page opens in the user's default browser: the line
// "Open ADDRESS" is printed, the address handed to the browser, and the
// program waits in 10-second ticks until the server reports itself idle
// (no scan running and no request for more than 120 s). The native window
// and the app-mode browser come first once they exist; then a closed window
// also ends the wait.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace pel::ui {

struct WindowOptions {
  std::FILE* out = stdout;
  // The default browser (platform::OpenInBrowser when empty).
  std::function<void(const std::string& address)> openBrowser;
  // One pass of the wait; tests shorten it.
  std::chrono::milliseconds tick = std::chrono::seconds(10);
};

// Shows the page at `address` and returns when the program is to end.
// `data_dir` holds the browser profiles; `idle` is the server's idle test.
void ShowApp(const std::string& data_dir, const std::string& address, const std::function<bool()>& idle,
             const WindowOptions& options = {});

}  // namespace pel::ui
