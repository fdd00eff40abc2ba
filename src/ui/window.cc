#include "ui/window.h"

#include <thread>

#include "platform/desktop.h"

namespace pel::ui {

namespace {

// Waits tick by tick until the server is idle.
void waitUntilIdle(const std::function<bool()>& idle, std::chrono::milliseconds tick) {
  do {
    std::this_thread::sleep_for(tick);
  } while (!idle());
}

}  // namespace

void ShowApp(const std::string& /*data_dir*/, const std::string& address, const std::function<bool()>& idle,
             const WindowOptions& options) {
  std::fprintf(options.out, "Open %s\n", address.c_str());
  std::fflush(options.out);
  if (options.openBrowser)
    options.openBrowser(address);
  else
    platform::OpenInBrowser(address);
  waitUntilIdle(idle, options.tick);
}

}  // namespace pel::ui
