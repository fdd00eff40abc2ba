#include "server/scan_view.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "platform/fs.h"

namespace pel::ui {

namespace {

using json = nlohmann::ordered_json;

// Null when there is nothing to compare, as the page expects.
std::string growthJson(const std::vector<app::growth>& report) {
  if (report.empty()) return "null";
  json list = json::array();
  for (const app::growth& g : report)
    list.push_back({{"id", g.ID}, {"name", g.Name}, {"delta", g.Delta}, {"since", FormatUtc(g.Since)}});
  return EscapeJsonMarkup(list.dump(-1, ' ', false, json::error_handler_t::replace));
}

Result<ScanText> render(const app::session& s) {
  PEL_ASSIGN_OR_RETURN(app::session::lastScanOutcome last, s.lastScan());
  if (!last.found) return ScanText{};
  return ScanText{true, scan::ToJson(last.result, false), growthJson(s.growth(last.result))};
}

}  // namespace

ScanView::Key ScanView::keyOf(const app::session& s) {
  auto identity = [](const std::string& path) {
    const auto info = platform::Lstat(path);
    if (!info) return Identity{};
    return Identity{true, info->device, info->inode, info->length, UnixNanos(info->mtime)};
  };
  return {identity(s.lastScanPath()), identity(s.historyPath())};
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
