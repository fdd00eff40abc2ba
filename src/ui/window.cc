#include "ui/window.h"

#include <memory>

#include "platform/desktop.h"
#include "ui/profile.h"

namespace pel::ui {

void waitForEnd(ClosedSignal& closed, const std::function<bool()>& idle, std::chrono::milliseconds tick) {
  while (!closed.WaitFor(tick))
    if (idle()) return;
}

void ShowApp(const std::string& data_dir, const std::string& address, const std::function<bool()>& idle,
             const WindowOptions& options) {
  trimProfiles(data_dir);
  const bool shown = options.nativeWindow ? options.nativeWindow(data_dir, address) : nativeWindow(data_dir, address);
  if (shown) return;  // closed by the user

  auto closed = std::make_shared<ClosedSignal>();
  if (!openWindow(data_dir, address, closed, options.env)) {
    std::fprintf(options.out, "Open %s\n", address.c_str());
    std::fflush(options.out);
    if (options.openBrowser)
      options.openBrowser(address);
    else
      platform::OpenInBrowser(address);
  }
  waitForEnd(*closed, idle, options.tick);
}

}  // namespace pel::ui
