// What `--older-than` and `--min-size` let through: a view on a scan's
// items, never a change to the stored scan.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "scan/result.h"

namespace pel::scan {

struct Filter {
  std::optional<std::chrono::hours> OlderThan;  // unchanged for at least this long
  std::optional<int64_t> MinSize;               // at least this many bytes

  bool Empty() const { return !OlderThan && !MinSize; }

  // Whether the item passes, with now the scan's own time. An item with no
  // known change time is never old enough: nothing says it is unused.
  bool Keeps(const Item& item, TimePoint now) const {
    if (MinSize && item.Bytes < *MinSize) return false;
    if (OlderThan && (IsNoTime(item.LastUsed) || item.LastUsed > now - *OlderThan)) return false;
    return true;
  }
};

}  // namespace pel::scan
