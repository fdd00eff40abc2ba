/*
 * Builds the JSON texts of the stored last scan and its growth, and keeps them keyed on the
 * last-scan file's lstat identity. Get stats the file and returns the kept texts when the key
 * still matches. Otherwise it renders through the session's LastScan and Growth, and stores the
 * result only if a second stat shows the file did not change during the read. A read error is
 * returned before anything is stored.
 */
#include "server/scan_view.h"

#include "base/json_writer.h"
#include "base/time.h"
#include "platform/fs.h"

namespace pel::server {

namespace {

// Null when there is nothing to compare, as the page expects.
std::string GrowthJson(const std::vector<app::Growth>& report) {
  if (report.empty()) return "null";
  std::string text;
  JsonWriter out(text, -1, JsonMarkup::Escaped);
  out.BeginArray();
  for (const app::Growth& g : report) {
    out.BeginObject();
    out.Key("id");
    out.String(g.id);
    out.Key("name");
    out.String(g.name);
    out.Key("delta");
    out.Int(g.delta);
    out.Key("since");
    out.String(FormatUtc(g.since));
    out.EndObject();
  }
  out.EndArray();
  return text;
}

Result<ScanText> Render(const app::Session& s) {
  PEL_ASSIGN_OR_RETURN(app::Session::LastScanOutcome last, s.LastScan());
  // A missing last scan gives found false with empty texts, and that result is kept like any
  // rendered one.
  if (!last.found) return ScanText{};
  return ScanText{true, KeptText(scan::ToJson(last.result, false)), KeptText(GrowthJson(s.Growth(last.result)))};
}

}  // namespace

ScanView::Key ScanView::KeyOf(const app::Session& s) {
  const auto info = platform::Lstat(s.LastScanPath());
  if (!info) return Key{};
  return Key{true, info->device, info->inode, info->length, UnixNanos(info->mtime)};
}

Result<std::shared_ptr<const ScanText>> ScanView::Get(const app::Session& s) {
  const Key before = KeyOf(s);
  {
    std::lock_guard lock(mu_);
    // key_ starts as an empty optional, which never equals a Key, so the first call always
    // renders, even when the file is absent.
    if (key_ == before) return text_;
  }
  PEL_ASSIGN_OR_RETURN(ScanText fresh, Render(s));
  auto text = std::make_shared<const ScanText>(std::move(fresh));
  // Kept only when nothing changed while it was read.
  if (KeyOf(s) == before) {
    std::lock_guard lock(mu_);
    key_ = before;
    text_ = text;
  }
  return text;
}

}  // namespace pel::server
