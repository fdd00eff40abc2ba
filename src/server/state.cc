// GET /api/state: built from the session's files on every request (the
// last scan's text through the scan view, which reads again whenever the
// file changed).
#include "base/json_writer.h"
#include "paths/paths.h"
#include "platform/volume.h"
#include "server/handlers.h"

namespace pel::server::api {

namespace {

constexpr int kMaxAgeDays = 14;

}  // namespace

void State(UiServer& s, Answer& w) {
  const auto last = s.View().Get(s.Session());
  const auto home = paths::HomeDir();
  const UiServer::ScanState progress = s.CurrentScan();
  const std::vector<std::string> drives = platform::FixedDrives();
  const bool found = last && (*last)->found;
  const std::string quarantine = ManifestsJson(s.Session().Store().List(), s.Session().Entries());

  // Written in place: the scan's text runs to megabytes, so no copies of it.
  std::string text;
  text.reserve(quarantine.size() + (found ? (*last)->scan.size() + (*last)->growth.size() : 0) + 1024);
  JsonWriter out(text, -1, JsonMarkup::Escaped);
  out.BeginObject();
  out.Key("scanning");
  out.Bool(progress.scanning);
  out.Key("found");
  out.Int(progress.found);
  out.Key("dirs");
  out.Int(progress.dirs);
  out.Key("scan_error");
  out.String(last ? progress.error : last.error().message);
  out.Key("drives");
  if (drives.empty()) {
    out.Null();
  } else {
    out.BeginArray();
    for (const std::string& drive : drives) out.String(drive);
    out.EndArray();
  }
  out.Key("quarantine");
  out.Encoded(quarantine);
  out.Key("max_age_days");
  out.Int(kMaxAgeDays);
  out.Key("home");
  out.String(home ? *home : std::string());
  out.Key("catalog_problems");
  out.BeginArray();
  for (const std::string& problem : s.Session().CatalogProblems()) out.String(problem);
  out.EndArray();
  WriteIgnoreMembers(out);
  if (found) {
    out.Key("scan");
    out.Encoded((*last)->scan);
    out.Key("growth");
    out.Encoded((*last)->growth);
  }
  out.EndObject();
  WriteJson(w, std::move(text));
}

}  // namespace pel::server::api
