#include "cli/ui.h"

#include <cstdlib>
#include <thread>

#include "base/flags.h"
#include "server/guard.h"
#include "server/http.h"

namespace pel::ui {

Status RunApp(const app::session& s, const AppRun& run) {
  PEL_ASSIGN_OR_RETURN(std::unique_ptr<HttpServer> http, HttpServer::Listen());
  PEL_ASSIGN_OR_RETURN(std::string token, NewToken());
  uiServer server(s, std::move(token), http->host(), run.surroundings);
  http->Serve(server);
  const std::string address = PageAddress(server);
  if (run.no_window) {
    std::fprintf(run.out, "%s\n", address.c_str());
    std::fflush(run.out);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  WindowOptions window = run.window;
  window.out = run.out;
  ShowApp(
      s.dataDir(), address, [&server] { return server.idle(); }, window);
  if (server.scanState().scanning) {
    // A scan cannot be interrupted and the program ends now: the scan is
    // abandoned (it writes its result only when it finishes).
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return Ok();
}

Status cmdUI(const std::vector<std::string>& args) {
  bool no_window = false;
  FlagSet flags("ui");
  flags.Bool("no-window", "only print the address; open it in any browser", &no_window);
  flags.ParseOrExit(args);
  PEL_ASSIGN_OR_RETURN(app::session s, app::newSession());
  AppRun run;
  run.no_window = no_window;
  return RunApp(s, run);
}

}  // namespace pel::ui
