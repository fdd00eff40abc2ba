// What `--older-than` and `--min-size` let through: a view on a scan's
// items, never a change to the stored scan.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "scan/result.h"

namespace pel::scan {

struct Filter {
  std::optional<std::chrono::hours> older_than;  // unchanged for at least this long
  std::optional<int64_t> min_size;               // at least this many bytes

  bool Empty() const { return !older_than && !min_size; }

  // Whether the item passes, with now the scan's own time. An item with no
  // known change time is never old enough: nothing says it is unused.
  bool Keeps(const Item& item, TimePoint now) const {
    if (min_size && item.bytes < *min_size) return false;
    if (older_than && (IsNoTime(item.last_used) || item.last_used > now - *older_than)) return false;
    return true;
  }
};

}  // namespace pel::scan
