// Helpers shared by the POSIX platform files: errno values as Errors, and
// complete writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pel::platform {

ErrorKind KindOfErrno(int err);

// "op path: system message", with the message's first letter lower-cased.
Error ErrnoError(const std::string& op, const std::string& path, int err);
// "op: system message", for a failure on an open descriptor.
Error ErrnoError(const std::string& op, int err);

// Writes all of data to the descriptor, retrying short writes and EINTR.
Status WriteAll(int fd, const std::string& path, std::string_view data);

// Reads the descriptor to its end; fails once more than max_bytes arrived.
Result<std::string> ReadAll(int fd, const std::string& path, int64_t max_bytes);

}  // namespace pel::platform
