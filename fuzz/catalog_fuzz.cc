// The catalogue loader on one definition file.
#include "catalog/catalog.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pel::EmbeddedFile files[] = {{"fuzz.yaml", pel::fuzz::Text(data, size)}};
  (void)pel::catalog::Load(pel::catalog::EmbeddedFolder(files));
  return 0;
}
