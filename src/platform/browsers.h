// Where this platform's browsers that have an app mode (a window without
// address bar or tabs) are found.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pel::platform {

// Reads an environment variable; "" when unset.
using EnvFn = std::function<std::string(const std::string&)>;

// The candidate app-mode browsers, in order of preference: on POSIX the
// full paths of microsoft-edge, microsoft-edge-stable, google-chrome,
// google-chrome-stable, chromium and chromium-browser as found on PATH
// (names not found are left out).
std::vector<std::string> AppBrowsers(const EnvFn& env);

// Whether a window can be shown at all: on Linux and the other systems of
// X11 and Wayland only when DISPLAY or WAYLAND_DISPLAY is set (an SSH
// session has neither); always on Windows and macOS.
bool HasDisplay(const EnvFn& env);

}  // namespace pel::platform
