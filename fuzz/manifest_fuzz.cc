// The quarantine manifest reader. A manifest it accepts must survive being
// written and read again: an item whose manifest does not read back is lost
// to restore.
#include "fuzz/harness.h"
#include "quarantine/store.h"

using pel::quarantine::ManifestJson;
using pel::quarantine::ParseManifest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto manifest = ParseManifest(pel::fuzz::Text(data, size));
  if (!manifest) return 0;
  const std::string written = ManifestJson(*manifest);
  const auto again = ParseManifest(written);
  pel::fuzz::Require(again.has_value(), "a written manifest does not read back");
  pel::fuzz::Require(ManifestJson(*again) == written, "a manifest changes on its second round trip");
  return 0;
}
