// The history reader behind the growth report. The first line of the input is
// the current scan's time (RFC 3339; anything else stands for a scan without
// a time, as a damaged last scan gives), the rest is the history file.
#include "app/history.h"
#include "fuzz/harness.h"

namespace {

pel::scan::Result currentScan(std::string_view time_line) {
  pel::scan::Result result;
  result.ScannedAt = pel::ParseRfc3339(time_line).value_or(pel::kNoTime);
  result.Roots = std::vector<std::string>{"/home/ann"};
  result.Items = {{.ID = "npm-cache", .Name = "npm cache", .Bytes = int64_t{800} << 20},
                  {.ID = "npm-cache", .Name = "npm cache", .Bytes = int64_t{1} << 20},
                  {.ID = "pip-cache", .Name = "pip cache", .Bytes = 0}};
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [time_line, history] = pel::fuzz::FirstLine(pel::fuzz::Text(data, size));
  const pel::scan::Result result = currentScan(time_line);
  for (const pel::app::growth& g : pel::app::growthFromHistory(result, history)) {
    pel::fuzz::Require(g.Delta >= int64_t{50} << 20 || g.Delta <= -(int64_t{50} << 20), "growth below threshold");
    pel::fuzz::Require(g.Since < result.ScannedAt, "baseline not before the scan");
  }
  return 0;
}
