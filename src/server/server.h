// The app server's own record (`uiServer`): the session it serves, the run's
// token and address, and the state of the scan the API started. Everything
// else an answer needs is read from the session's files at the moment of
// the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/session.h"
#include "base/time.h"
#include "scan/result.h"
#include "server/quarantine_view.h"
#include "server/scan_view.h"

namespace pel::server {

// What the server takes from its surroundings; tests replace any of these.
struct Surroundings {
  std::function<TimePoint()> clock;  // Now when empty
  // Runs one scan and stores its result (the session's scan by default).
  std::function<app::Session::ScanOutcome(const std::vector<std::string>& roots, scan::ProgressFn progress)> scan;
  // The default browser and the file manager (platform/desktop.h by default).
  std::function<void(const std::string& address)> open_browser;
  std::function<void(const std::string& path)> reveal;
};

// Thread-safe: one lock (`mu`) guards the scan state; the time of the last
// request is an atomic of its own, so the event loop, which notes every
// request, never waits behind a holder of that lock. The token, host and
// session never change after construction. Destroying the server waits for
// a scan it started.
class UiServer {
 public:
  static constexpr auto kIdleAfter = std::chrono::seconds(120);

  UiServer(const app::Session& session, std::string token, std::string host, Surroundings surroundings = {});
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  const app::Session& Session() const { return session_; }
  const std::string& Token() const { return token_; }
  // "127.0.0.1:PORT", as the listener reports it.
  const std::string& Host() const { return host_; }
  const Surroundings& Outside() const { return surroundings_; }

  // A request passed the guard: lastSeen = now. Takes no lock.
  void Seen();
  // True when no scan runs and strictly more than 120 s passed since lastSeen.
  bool Idle() const;

  struct ScanState {
    bool scanning = false;
    int found = 0;
    int64_t dirs = 0;
    std::string error;  // of the last API scan; empty when it succeeded
  };
  ScanState CurrentScan() const;

  // The last scan as state answers carry it.
  ScanView& View() { return view_; }
  // The quarantine as state answers carry it.
  QuarantineView& Quarantine() { return quarantine_; }

  // Starts a scan of the roots on the scan task, unless one runs (then
  // false). The counters restart at 0 and the last error is cleared.
  bool StartScan(std::vector<std::string> roots);

 private:
  void RunScan(const std::vector<std::string>& roots);

  const app::Session& session_;
  const std::string token_;
  const std::string host_;
  const Surroundings surroundings_;
  ScanView view_;
  QuarantineView quarantine_;

  mutable std::mutex mu_;
  bool scanning_ = false;
  int found_ = 0;
  int64_t dirs_ = 0;
  std::string scan_err_;
  std::atomic<int64_t> last_seen_;  // UnixNanos
  std::thread scan_task_;           // the latest scan task; joined before the next starts
};

}  // namespace pel::server
