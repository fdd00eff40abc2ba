#include "server/server.h"

#include <system_error>

#include "platform/desktop.h"

namespace pel::ui {

namespace {

Surroundings withDefaults(Surroundings given, const app::session& session) {
  if (!given.clock) given.clock = Now;
  if (!given.scan)
    given.scan = [&session](const std::vector<std::string>& roots, scan::ProgressFn progress) {
      return session.scan(roots, std::move(progress));
    };
  if (!given.openBrowser) given.openBrowser = platform::OpenInBrowser;
  if (!given.reveal) given.reveal = platform::ShowInFileManager;
  return given;
}

}  // namespace

uiServer::uiServer(const app::session& session, std::string token, std::string host, Surroundings surroundings)
    : s_(session),
      token_(std::move(token)),
      host_(std::move(host)),
      surroundings_(withDefaults(std::move(surroundings), session)),
      lastSeen_(surroundings_.clock()) {}

uiServer::~uiServer() {
  if (scanTask_.joinable()) scanTask_.join();
}

void uiServer::seen() {
  const TimePoint now = surroundings_.clock();
  std::lock_guard lock(mu_);
  lastSeen_ = now;
}

bool uiServer::idle() const {
  const TimePoint now = surroundings_.clock();
  std::lock_guard lock(mu_);
  return !scanning_ && now - lastSeen_ > kIdleAfter;
}

uiServer::ScanState uiServer::scanState() const {
  std::lock_guard lock(mu_);
  return {scanning_, found_, dirs_, scanErr_};
}

bool uiServer::startScan(std::vector<std::string> roots) {
  std::thread finished;
  {
    std::lock_guard lock(mu_);
    if (scanning_) return false;
    scanning_ = true;
    found_ = 0;
    dirs_ = 0;
    scanErr_.clear();
    finished = std::move(scanTask_);
    try {
      scanTask_ = std::thread([this, roots = std::move(roots)] { runScan(roots); });
    } catch (const std::system_error& e) {
      // Accepted all the same: the failure shows as the scan's error.
      scanning_ = false;
      scanErr_ = std::string("couldn't start the scan: ") + e.what();
    }
  }
  // The earlier task has set scanning_ to false, so it is ending or ended.
  if (finished.joinable()) finished.join();
  return true;
}

void uiServer::runScan(const std::vector<std::string>& roots) {
  const auto outcome = surroundings_.scan(roots, [this](int found, int64_t dirs) {
    std::lock_guard lock(mu_);
    found_ = found;
    dirs_ = dirs;
  });
  std::lock_guard lock(mu_);
  scanning_ = false;
  if (outcome.error) scanErr_ = outcome.error->message;
}

}  // namespace pel::ui
