// Cryptographic digests from the system's library (OpenSSL's libcrypto on
// POSIX, BCrypt on Windows). Safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace pel::platform {

// The 32 bytes of the SHA-256 digest of data. Fails only when the library
// cannot compute it.
Result<std::string> Sha256(std::string_view data);

}  // namespace pel::platform
