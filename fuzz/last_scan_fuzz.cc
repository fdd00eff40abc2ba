// The last-scan reader. A result it accepts must be written and read back
// unchanged: the app re-saves the last scan and acts on it.
#include "fuzz/harness.h"
#include "scan/result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto result = pel::scan::FromJson(std::string(pel::fuzz::Text(data, size)));
  if (!result) return 0;
  const std::string written = pel::scan::ToJson(*result, false);
  const auto again = pel::scan::FromJson(written);
  pel::fuzz::Require(again.has_value(), "a written last scan does not read back");
  pel::fuzz::Require(pel::scan::ToJson(*again, false) == written, "a last scan changes on its second round trip");
  return 0;
}
