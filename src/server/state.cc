// GET /api/state: built from the session's files on every request, the
// last scan's and the quarantine's texts through views that write them
// again only when their files changed. The answer is tagged; a poll that
// names the current tag is answered 304 without the answer being put
// together at all.
#include "base/json_writer.h"
#include "paths/paths.h"
#include "platform/volume.h"
#include "server/handlers.h"
#include "server/tag.h"

namespace pel::server::api {

namespace {

constexpr int kMaxAgeDays = 14;

}  // namespace

void State(UiServer& s, std::string_view if_none_match, Answer& w) {
  const auto last = s.View().Get(s.Session());
  const auto home = paths::HomeDir();
  const UiServer::ScanState progress = s.CurrentScan();
  const std::vector<std::string> drives = platform::FixedDrives();
  const bool found = last && (*last)->found;
  const std::shared_ptr<const KeptText> quarantine = s.Quarantine().Get(s.Session());

  // The kept texts are not copied in: the answer's tag comes from their
  // hashes, and the text is put together only for a client without it.
  Spliced answer;
  JsonWriter out(answer.Own(), -1, JsonMarkup::Escaped);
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
  out.Encoded("");
  answer.Insert(*quarantine);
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
    out.Encoded("");
    answer.Insert((*last)->scan);
    out.Key("growth");
    out.Encoded("");
    answer.Insert((*last)->growth);
  }
  out.EndObject();

  std::string tag = answer.Tag();
  if (if_none_match == tag) {
    w = {304, Answer::Kind::Empty, "", std::move(tag)};
    return;
  }
  WriteJson(w, answer.Text());
  w.tag = std::move(tag);
}

}  // namespace pel::server::api
