#include "window/window.h"

#include <memory>

#include "platform/desktop.h"
#include "window/profile.h"

namespace pel::ui {

void waitForEnd(ClosedSignal& closed, const std::function<bool()>& idle, std::chrono::milliseconds tick) {
  while (!closed.WaitFor(tick))
    if (idle()) return;
}

namespace {

void printOpen(std::FILE* out, const std::string& address, const std::string& hint) {
  std::fprintf(out, "Open %s\n", address.c_str());
  if (!hint.empty()) std::fprintf(out, "%s\n", hint.c_str());
  std::fflush(out);
}

}  // namespace

std::string noWindowHint(bool display) {
  return std::string(display ? "The browser could not open the app's window." : "No display to open a window on.") +
         " The app stops about 2 minutes after its page was last open; \"pellarund ui --no-window\" keeps the "
         "server up.";
}

void ShowApp(const std::string& data_dir, const std::string& address, const std::function<bool()>& idle,
             const WindowOptions& options) {
  auto closed = std::make_shared<ClosedSignal>();
  if (!platform::HasDisplay(options.env)) {
    printOpen(options.out, address, noWindowHint(false));
    waitForEnd(*closed, idle, options.tick);
    return;
  }
  trimProfiles(data_dir);
  const bool shown = options.nativeWindow ? options.nativeWindow(data_dir, address) : nativeWindow(data_dir, address);
  if (shown) return;  // closed by the user

  // Removed when the program ends, after the browser has long read it.
  const auto launch = LaunchFile::Write(data_dir, address, options.env);
  std::FILE* out = options.out;
  const auto failed = [out, address] { printOpen(out, address, noWindowHint(true)); };
  if (launch && openWindow(data_dir, launch->uri(), closed, options.env, failed)) {
    waitForEnd(*closed, idle, options.tick);
    return;
  }
  printOpen(out, address, "");
  if (launch) {
    if (options.openBrowser)
      options.openBrowser(launch->uri());
    else
      platform::OpenInBrowser(launch->uri());
  }
  waitForEnd(*closed, idle, options.tick);
}

}  // namespace pel::ui
