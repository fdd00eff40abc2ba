// The last-scan reader. A result it accepts must be written and read back
// unchanged: the app re-saves the last scan and acts on it. Read as the file
// is, in pieces, it must give the same as read whole.
#include "fuzz/harness.h"
#include "scan/result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = pel::fuzz::Text(data, size);
  const auto result = pel::scan::FromJson(text);
  const auto pieces = pel::scan::FromJsonSource(pel::fuzz::Pieces(text, size % 13 + 1));
  pel::fuzz::Require(pieces.has_value() == result.has_value(), "read in pieces, a last scan reads otherwise");
  if (!result) return 0;
  const std::string written = pel::scan::ToJson(*result, false);
  pel::fuzz::Require(pel::scan::ToJson(*pieces, false) == written, "read in pieces, a last scan reads otherwise");
  const auto again = pel::scan::FromJson(written);
  pel::fuzz::Require(again.has_value(), "a written last scan does not read back");
  pel::fuzz::Require(pel::scan::ToJson(*again, false) == written, "a last scan changes on its second round trip");
  return 0;
}
