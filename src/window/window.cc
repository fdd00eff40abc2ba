/*
 * Shows the page and blocks until the program should end. ShowApp tries the native window first,
 * then an app-mode browser via a launch file, then the default browser, printing the address
 * whenever no window opens. Every path except a closed native window ends in WaitForEnd.
 * WaitForEnd polls idle once per tick and stops early when the shared ClosedSignal is raised.
 */
#include "window/window.h"

#include <memory>

#include "platform/desktop.h"
#include "window/profile.h"

namespace pel::window {

void WaitForEnd(ClosedSignal& closed, const std::function<bool()>& idle, std::chrono::milliseconds tick) {
  // idle is asked only after a full tick passes without the signal, so a raised signal ends the
  // wait without asking it.
  while (!closed.WaitFor(tick))
    if (idle()) return;
}

namespace {

void PrintOpen(std::FILE* out, const std::string& address, const std::string& hint) {
  std::fprintf(out, "Open %s\n", address.c_str());
  if (!hint.empty()) std::fprintf(out, "%s\n", hint.c_str());
  std::fflush(out);
}

}  // namespace

std::string NoWindowHint(bool display) {
  return std::string(display ? "The browser could not open the app's window." : "No display to open a window on.") +
         " The app stops about 2 minutes after its page was last open; \"pellarund ui --no-window\" keeps the "
         "server up.";
}

void ShowApp(const std::string& data_dir, const std::string& address, const std::function<bool()>& idle,
             const WindowOptions& options) {
  // Shared ownership lets OpenWindow hold the signal it raises when the browser closes.
  auto closed = std::make_shared<ClosedSignal>();
  if (!platform::HasDisplay(options.env)) {
    PrintOpen(options.out, address, NoWindowHint(false));
    WaitForEnd(*closed, idle, options.tick);
    return;
  }
  // Pruning happens only once a window might open, so the no-display path leaves the profiles
  // alone.
  TrimProfiles(data_dir);
  const bool shown = options.native_window ? options.native_window(data_dir, address) : NativeWindow(data_dir, address);
  // A closed native window ends the program with no idle wait.
  if (shown) return;  // closed by the user

  // Removed when the program ends, after the browser has long read it.
  const auto launch = LaunchFile::Write(data_dir, address, options.env);
  if (launch && options.launch_written) options.launch_written(launch->Path());
  std::FILE* out = options.out;
  // out and address are copied into the callback, so it stays usable however late the browser
  // fails.
  const auto failed = [out, address] { PrintOpen(out, address, NoWindowHint(true)); };
  if (launch && OpenWindow(data_dir, launch->Uri(), closed, options.env, failed)) {
    WaitForEnd(*closed, idle, options.tick);
    return;
  }
  // An empty hint prints only the Open line.
  PrintOpen(out, address, "");
  // Without a launch file no browser is started, since only the raw address, with its token, would
  // be left to give it.
  if (launch) {
    if (options.open_browser)
      options.open_browser(launch->Uri());
    else
      platform::OpenInBrowser(launch->Uri());
  }
  WaitForEnd(*closed, idle, options.tick);
}

}  // namespace pel::window
