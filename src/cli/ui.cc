#include "cli/ui.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/flags.h"
#include "platform/durable.h"
#include "platform/stop.h"
#include "server/guard.h"
#include "server/http.h"

namespace pel::cli {

namespace {

// The launch file holds the token, and a stopped program runs no
// destructors: the file is removed on the way out.
struct LaunchLeftover {
  std::mutex mu;
  std::string path;

  void Note(const std::string& written) {
    std::lock_guard lock(mu);
    path = written;
  }
  void Remove() {
    std::lock_guard lock(mu);
    if (!path.empty()) (void)platform::RemoveFile(path);  // the program ends either way
  }
};

}  // namespace

Status RunApp(const app::Session& s, const AppRun& run) {
  LaunchLeftover launch;
  // Without it a stop leaves the file behind, no reason to refuse the app.
  const auto stop = platform::StopHandler::Install([&launch] { launch.Remove(); });
  PEL_ASSIGN_OR_RETURN(std::unique_ptr<server::HttpServer> http, server::HttpServer::Listen());
  PEL_ASSIGN_OR_RETURN(std::string token, server::NewToken());
  server::UiServer api(s, std::move(token), http->Host(), run.surroundings);
  http->Serve(api);
  const std::string address = server::PageAddress(api);
  if (run.no_window) {
    std::fprintf(run.out, "%s\n", address.c_str());
    std::fflush(run.out);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  window::WindowOptions options = run.window;
  options.out = run.out;
  options.launch_written = [&launch](const std::string& path) { launch.Note(path); };
  window::ShowApp(
      s.DataDir(), address, [&api] { return api.Idle(); }, options);
  if (api.CurrentScan().scanning) {
    // A scan cannot be interrupted and the program ends now: the scan is
    // abandoned (it writes its result only when it finishes).
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return Ok();
}

Status CmdUi(const std::vector<std::string>& args) {
  bool no_window = false;
  FlagSet flags("ui");
  flags.Bool("no-window", "only print the address; open it in any browser", &no_window);
  flags.ParseOrExit(args);
  PEL_ASSIGN_OR_RETURN(app::Session s, app::NewSession());
  AppRun run;
  run.no_window = no_window;
  return RunApp(s, run);
}

}  // namespace pel::cli
