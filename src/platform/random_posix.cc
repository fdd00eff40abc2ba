#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/random.h"

namespace pel::platform {

Result<std::string> SecureRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    return Fail(std::string("secure random source failed: ") + reason);
  }
  return bytes;
}

}  // namespace pel::platform
