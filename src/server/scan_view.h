// The stored last scan and its growth, written as the state answer carries
// them. Reading and writing a last scan of 10,000 items takes far longer than
// the page's polling allows, so the written text is kept while
// last-scan.json does not change: every request looks at the file once (its
// device, inode, size and modification time), and any change, by this
// process or another (a scan or clean in a terminal), leads to a fresh read.
// The history needs no look of its own: growth compares with scans at least
// a day older than the last scan, and the history only gains lines of scans
// made since, each written right after a last scan of its own. An answer is
// the same as one built from scratch.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/session.h"
#include "base/error.h"
#include "server/tag.h"

namespace pel::server {

struct ScanText {
  bool found = false;  // false: there is no last scan (both texts empty)
  KeptText scan;       // the Result's JSON
  KeptText growth;     // the growth list's JSON, or null
};

// Thread-safe; concurrent requests may both read afresh, one result is kept.
class ScanView {
 public:
  // The last scan's texts, or the error of an unreadable last scan (which is
  // never kept: the next request reads again).
  Result<std::shared_ptr<const ScanText>> Get(const app::Session& s);

 private:
  // The last scan file's identity, size and modification time.
  struct Key {
    bool operator==(const Key&) const = default;
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t length = 0, mtime = 0;
  };
  static Key KeyOf(const app::Session& s);

  std::mutex mu_;
  std::optional<Key> key_;
  std::shared_ptr<const ScanText> text_;
};

}  // namespace pel::server
