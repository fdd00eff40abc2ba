#include "server/scan_view.h"

#include "base/json_writer.h"
#include "base/time.h"
#include "platform/fs.h"

namespace pel::ui {

namespace {

// Null when there is nothing to compare, as the page expects.
std::string growthJson(const std::vector<app::growth>& report) {
  if (report.empty()) return "null";
  std::string text;
  JsonWriter out(text, -1, JsonMarkup::Escaped);
  out.BeginArray();
  for (const app::growth& g : report) {
    out.BeginObject();
    out.Key("id");
    out.String(g.ID);
    out.Key("name");
    out.String(g.Name);
    out.Key("delta");
    out.Int(g.Delta);
    out.Key("since");
    out.String(FormatUtc(g.Since));
    out.EndObject();
  }
  out.EndArray();
  return text;
}

Result<ScanText> render(const app::session& s) {
  PEL_ASSIGN_OR_RETURN(app::session::lastScanOutcome last, s.lastScan());
  if (!last.found) return ScanText{};
  return ScanText{true, scan::ToJson(last.result, false), growthJson(s.growth(last.result))};
}

}  // namespace

ScanView::Key ScanView::keyOf(const app::session& s) {
  const auto info = platform::Lstat(s.lastScanPath());
  if (!info) return Key{};
  return Key{true, info->device, info->inode, info->length, UnixNanos(info->mtime)};
}

Result<std::shared_ptr<const ScanText>> ScanView::Get(const app::session& s) {
  const Key before = keyOf(s);
  {
    std::lock_guard lock(mu_);
    if (key_ == before) return text_;
  }
  PEL_ASSIGN_OR_RETURN(ScanText fresh, render(s));
  auto text = std::make_shared<const ScanText>(std::move(fresh));
  // Kept only when nothing changed while it was read.
  if (keyOf(s) == before) {
    std::lock_guard lock(mu_);
    key_ = before;
    text_ = text;
  }
  return text;
}

}  // namespace pel::ui
