// GET /api/state: built from the session's files on every request (the
// last scan's text through the scan view, which reads again whenever the
// files changed).
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "paths/paths.h"
#include "platform/volume.h"
#include "ui/handlers.h"

namespace pel::ui::api {

namespace {

using json = nlohmann::ordered_json;

constexpr int kMaxAgeDays = 14;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// An object's members without its braces, for splicing into a larger one.
std::string members(const json& object) {
  const std::string text = EscapeJsonMarkup(dump(object));
  return text.substr(1, text.size() - 2);
}

}  // namespace

void state(uiServer& s, Answer& w) {
  const auto last = s.scanView().Get(s.s());
  const auto home = paths::HomeDir();
  const uiServer::ScanState progress = s.scanState();
  const std::vector<std::string> drives = platform::FixedDrives();

  json before;
  before["scanning"] = progress.scanning;
  before["found"] = progress.found;
  before["dirs"] = progress.dirs;
  before["scan_error"] = last ? progress.error : last.error().message;
  before["drives"] = drives.empty() ? json(nullptr) : json(drives);
  json after;
  after["max_age_days"] = kMaxAgeDays;
  after["home"] = home ? *home : std::string();
  after["catalog_problems"] = s.s().catalogProblems();

  const bool found = last && (*last)->found;
  const std::string quarantine = manifestsJson(s.s().store().List());
  // Appended in place: the scan's text runs to megabytes, so no copies of it.
  std::string text;
  text.reserve(quarantine.size() + (found ? (*last)->scan.size() + (*last)->growth.size() : 0) + 1024);
  text += "{" + members(before) + ",\"quarantine\":";
  text += quarantine;
  text += "," + members(after) + "," + ignoreMembers();
  if (found) {
    text += ",\"scan\":";
    text += (*last)->scan;
    text += ",\"growth\":";
    text += (*last)->growth;
  }
  text += "}";
  writeJSON(w, std::move(text));
}

}  // namespace pel::ui::api
