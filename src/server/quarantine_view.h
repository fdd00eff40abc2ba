// The quarantine as the state answer carries it. Listing 5,000 items and
// writing them out takes far longer than the rest of the answer, so the
// written text is kept with the listing's version (quarantine/store.h):
// every request asks the store for the version, which reads the index's
// small record and looks at each quarantine folder, and any change, by this
// process or another (a clean or restore in a terminal, an item removed by
// hand), leads to a fresh listing. While the store gives no version (the
// index is rebuilt, or a folder changed within the clock's step), every
// request lists afresh. The names come from the session's catalogue, which
// does not change while it is open.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/session.h"
#include "server/tag.h"

namespace pel::server {

// Thread-safe; concurrent requests may both list, one result is kept.
class QuarantineView {
 public:
  // The quarantine's JSON array, with each entry's name.
  std::shared_ptr<const KeptText> Get(const app::Session& s);

 private:
  std::mutex mu_;
  std::string version_;  // of the listing text_ was made of; empty: none kept
  std::shared_ptr<const KeptText> text_;
};

}  // namespace pel::server
