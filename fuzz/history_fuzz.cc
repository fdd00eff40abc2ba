// The history reader behind the growth report. The first line of the input is
// the current scan's time (RFC 3339; anything else stands for a scan without
// a time, as a damaged last scan gives), the rest is the history file.
#include "app/history.h"
#include "fuzz/harness.h"

namespace {

pel::scan::Report CurrentScan(std::string_view time_line) {
  pel::scan::Report result;
  result.scanned_at = pel::ParseRfc3339(time_line).value_or(pel::kNoTime);
  result.roots = std::vector<std::string>{"/home/ann"};
  result.items = {{.id = "npm-cache", .name = "npm cache", .bytes = int64_t{800} << 20},
                  {.id = "npm-cache", .name = "npm cache", .bytes = int64_t{1} << 20},
                  {.id = "pip-cache", .name = "pip cache", .bytes = 0}};
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [time_line, history] = pel::fuzz::FirstLine(pel::fuzz::Text(data, size));
  const pel::scan::Report result = CurrentScan(time_line);
  for (const pel::app::Growth& g : pel::app::GrowthFromHistory(result, history)) {
    pel::fuzz::Require(g.delta >= int64_t{50} << 20 || g.delta <= -(int64_t{50} << 20), "growth below threshold");
    pel::fuzz::Require(g.since < result.scanned_at, "baseline not before the scan");
  }
  return 0;
}
