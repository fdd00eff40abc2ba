// The system's cryptographic random source (OpenSSL here, BCrypt on Windows).
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace pel::platform {

// count bytes fit for secrets such as access tokens. Fails only when the
// source cannot deliver; never falls back to a weaker one. Any thread.
Result<std::string> SecureRandomBytes(size_t count);

}  // namespace pel::platform
