// The window half of `ui`: shows the page once the server runs, and decides
// when the program ends.
//
// Without a display (DISPLAY and WAYLAND_DISPLAY unset on Linux) no window
// can open: the line "Open ADDRESS" and a hint are printed at once.
// Otherwise both browser profiles in the data folder are pruned first. Then
// the page opens in the native window, which loads the address in-process,
// and the program ends when the user closes it. Failing that, it opens in an
// app-mode browser; failing that, the line "Open ADDRESS" is printed and the
// default browser asked to open it. A browser is never given the address
// itself (its token would be on its command line) but the launch file that
// leads there (LaunchFile); when that cannot be written, only the line is
// printed. An app-mode browser that fails within its first 5 seconds gets
// the line and the hint printed too. In all these cases the program waits in
// 10-second ticks and ends when the app-mode browser was closed (at once)
// or, at a tick, when the server reports itself idle (no scan running and no
// request for more than 120 s).
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/browsers.h"
#include "platform/system.h"
#include "window/app_window.h"

namespace pel::window {

struct WindowOptions {
  std::FILE* out = stdout;
  // The native window (nativeWindow when empty); tests replace it.
  std::function<bool(const std::string& data_dir, const std::string& address)> native_window;
  // Where app-mode browsers are looked up, whether there is a display, and
  // where the launch file goes.
  platform::EnvFn env = platform::GetEnv;
  // The default browser (platform::OpenInBrowser when empty).
  std::function<void(const std::string& address)> open_browser;
  // Told the launch file's path once it is written, for removal should the
  // program be stopped before the file goes with it.
  std::function<void(const std::string& path)> launch_written;
  // One pass of the wait; tests shorten it.
  std::chrono::milliseconds tick = std::chrono::seconds(10);
};

// Shows the page at `address` and returns when the program is to end.
// `data_dir` holds the browser profiles; `idle` is the server's idle test.
// Runs on the program's first thread (the native window needs it).
void ShowApp(const std::string& data_dir, const std::string& address, const std::function<bool()>& idle,
             const WindowOptions& options = {});

// The hint printed after the "Open" line when no window could open: why
// (no display, or the browser failed), how the program ends, and how to keep
// the server up.
std::string NoWindowHint(bool display);

// Waits in ticks of the given length until closed is raised (the wait ends
// at once) or, at the end of a tick, idle() is true.
void WaitForEnd(ClosedSignal& closed, const std::function<bool()>& idle, std::chrono::milliseconds tick);

}  // namespace pel::window
