// The desktop app: a local HTTP server with a guarded JSON API serving the
// interface page, shown in a window (see window.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/error.h"
#include "server/server.h"
#include "window/window.h"

namespace pel::cli {

// The `ui` command: flag "no-window" prints only the page address and
// serves until the process is stopped; otherwise the window half shows the
// page and ends the program.
Status CmdUi(const std::vector<std::string>& args);

// One run of the app over an open session; tests replace the surroundings.
struct AppRun {
  bool no_window = false;
  std::FILE* out = stdout;
  server::Surroundings surroundings;
  window::WindowOptions window;
};

// Listens, makes the token, serves, and then either prints the address and
// serves for ever (no_window) or returns when the window half says the
// program is to end.
Status RunApp(const app::Session& s, const AppRun& run);

}  // namespace pel::cli
