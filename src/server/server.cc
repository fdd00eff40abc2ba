/*
 * Runs the UI server's scan state. StartScan sets scanning_ and resets the counters under mu_,
 * then launches RunScan on a thread. RunScan's progress callback and final outcome write back
 * under the same lock, where CurrentScan and Idle read them. Seen stamps the atomic last-request
 * time without taking the lock. Each new scan joins the previous thread outside the lock, and the
 * destructor joins the last one.
 */
#include "server/server.h"

#include <system_error>

#include "platform/desktop.h"

namespace pel::server {

namespace {

Surroundings WithDefaults(Surroundings given, const app::Session& session) {
  if (!given.clock) given.clock = Now;
  if (!given.scan)
    given.scan = [&session](const std::vector<std::string>& roots, scan::ProgressFn progress) {
      return session.Scan(roots, std::move(progress));
    };
  if (!given.open_browser) given.open_browser = platform::OpenInBrowser;
  if (!given.reveal) given.reveal = platform::ShowInFileManager;
  return given;
}

}  // namespace

UiServer::UiServer(const app::Session& session, std::string token, std::string host, Surroundings surroundings)
    : session_(session),
      token_(std::move(token)),
      host_(std::move(host)),
      surroundings_(WithDefaults(std::move(surroundings), session)),
      last_seen_(UnixNanos(surroundings_.clock())) {}

UiServer::~UiServer() {
  if (scan_task_.joinable()) scan_task_.join();
}

void UiServer::Seen() { last_seen_.store(UnixNanos(surroundings_.clock()), std::memory_order_relaxed); }

bool UiServer::Idle() const {
  const TimePoint now = surroundings_.clock();
  const TimePoint seen = FromUnixNanos(last_seen_.load(std::memory_order_relaxed));
  std::lock_guard lock(mu_);
  // For example, seen at 0 s: now at 120 s gives false, and now at 121 s gives true.
  return !scanning_ && now - seen > kIdleAfter;
}

UiServer::ScanState UiServer::CurrentScan() const {
  std::lock_guard lock(mu_);
  return {scanning_, found_, dirs_, scan_err_};
}

bool UiServer::StartScan(std::vector<std::string> roots) {
  std::thread finished;
  {
    std::lock_guard lock(mu_);
    if (scanning_) return false;
    scanning_ = true;
    found_ = 0;
    dirs_ = 0;
    scan_err_.clear();
    finished = std::move(scan_task_);
    try {
      scan_task_ = std::thread([this, roots = std::move(roots)] { RunScan(roots); });
    } catch (const std::system_error& e) {
      // Accepted all the same: the failure shows as the scan's error.
      scanning_ = false;
      // scan_task_ was already moved out, so it stays non-joinable here, and the earlier thread is
      // still joined below.
      scan_err_ = std::string("couldn't start the scan: ") + e.what();
    }
  }
  // The earlier task has set scanning_ to false, so it is ending or ended.
  if (finished.joinable()) finished.join();
  return true;
}

void UiServer::RunScan(const std::vector<std::string>& roots) {
  // The callback runs on the scan thread and takes mu_, so CurrentScan always sees found and dirs
  // from the same call.
  const auto outcome = surroundings_.scan(roots, [this](int found, int64_t dirs) {
    std::lock_guard lock(mu_);
    found_ = found;
    dirs_ = dirs;
  });
  std::lock_guard lock(mu_);
  scanning_ = false;
  // A successful outcome leaves scan_err_ as StartScan cleared it.
  if (outcome.error) scan_err_ = outcome.error->message;
}

}  // namespace pel::server
