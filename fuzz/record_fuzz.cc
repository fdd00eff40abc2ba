// The install-record (RECORD) reader.
#include "envs/packages.h"
#include "fuzz/harness.h"

// One static memfd serves every input; Write replaces its content before RecordBytes reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pel::fuzz::MemoryFile record;
  (void)pel::envs::RecordBytes(record.Write(pel::fuzz::Text(data, size)));
  return 0;
}
