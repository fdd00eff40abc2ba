/*
 * Fills count bytes from the system-preferred generator in chunks of at most 2^30 bytes, because
 * BCryptGenRandom takes a ULONG length. A negative NTSTATUS fails the whole request and reports
 * its code.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "platform/random.h"

namespace pel::platform {

Result<std::string> SecureRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t done = 0; done < count;) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(count - done, 1u << 30));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + done), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return Fail("secure random source failed: BCryptGenRandom status " + std::to_string(status));
    done += chunk;
  }
  return bytes;
}

}  // namespace pel::platform
