#include <errno.h>
#include <sys/random.h>

#include "platform/errors_posix.h"
#include "platform/random.h"

namespace pel::platform {

// The kernel's generator, as the crypto library's own would be seeded: no
// library to load for the one token a run of the app needs.
Result<std::string> SecureRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t done = 0; done < count;) {
    const ssize_t got = getrandom(bytes.data() + done, count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("secure random source", errno));
    }
    done += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace pel::platform
