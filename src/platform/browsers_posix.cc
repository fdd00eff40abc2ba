/*
 * Lists the app-mode browser programs found on PATH, in preference order, and tells whether a
 * display is available on POSIX systems. macOS always reports a display.
 */
#include "platform/browsers.h"
#include "platform/process.h"

namespace pel::platform {

std::vector<std::string> AppBrowsers(const EnvFn& env) {
  static const char* const kNames[] = {"microsoft-edge", "microsoft-edge-stable",
                                       "google-chrome",  "google-chrome-stable",
                                       "chromium",       "chromium-browser"};
  const std::string search_path = env("PATH");
  std::vector<std::string> found;
  // An empty or unset PATH gives an empty list without any lookup.
  if (search_path.empty()) return found;
  for (const char* name : kNames) {
    std::string program = FindProgram(name, search_path);
    if (!program.empty()) found.push_back(std::move(program));
  }
  return found;
}

bool HasDisplay(const EnvFn& env) {
#if defined(__APPLE__)
  (void)env;
  return true;
#else
  // Either variable being non-empty is enough, and an empty value counts as unset.
  return !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
#endif
}

}  // namespace pel::platform
