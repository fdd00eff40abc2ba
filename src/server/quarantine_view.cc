#include "server/quarantine_view.h"

#include "server/handlers.h"

namespace pel::server {

std::shared_ptr<const KeptText> QuarantineView::Get(const app::Session& s) {
  if (const std::string version = s.Store().ListVersion(); !version.empty()) {
    std::lock_guard lock(mu_);
    if (version == version_) return text_;
  }
  quarantine::Store::Listing listing = s.Store().VersionedList();
  auto text = std::make_shared<const KeptText>(api::ManifestsJson(listing.items, s.Entries()));
  // The version and the text always go together: a slower request that
  // keeps an older pair only costs the next one a listing.
  if (!listing.version.empty()) {
    std::lock_guard lock(mu_);
    version_ = std::move(listing.version);
    text_ = text;
  }
  return text;
}

}  // namespace pel::server
