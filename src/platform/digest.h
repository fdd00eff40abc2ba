// Cryptographic digests from the system's library (OpenSSL's libcrypto on
// POSIX, BCrypt on Windows). Safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pel::platform {

// The 32 bytes of the SHA-256 digest of data. Fails only when the library
// cannot compute it.
Result<std::string> Sha256(std::string_view data);

// The 32 bytes of the SHA-256 digest of a file's content, read piece by
// piece with the memory of one piece. progress, when given, is called on
// the calling thread with the bytes of each piece read. A path that is a
// symbolic link fails rather than digest what it points to.
Result<std::string> Sha256File(const std::string& path, const std::function<void(int64_t)>& progress = {});

}  // namespace pel::platform
