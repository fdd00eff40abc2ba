/*
 * Turns errno values into Errors that carry a kind callers can branch on. It also wraps read and
 * write on a descriptor so that EINTR is retried and short transfers continue. Every failure names
 * the operation and the path.
 */
#include "platform/errors_posix.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace pel::platform {

// ENOTDIR counts as NotExist because a path that runs through a non-folder names nothing. Any
// errno not listed here becomes Other.
ErrorKind KindOfErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::NotExist;
    case EEXIST:
      return ErrorKind::Exist;
    case EACCES:
    case EPERM:
      return ErrorKind::Permission;
    case EXDEV:
      return ErrorKind::CrossDevice;
    case ENOTEMPTY:
      return ErrorKind::NotEmpty;
    default:
      return ErrorKind::Other;
  }
}

Error ErrnoError(const std::string& op, int err) {
  std::string text = strerror(err);
  // Only an ASCII capital is lowered, by adding 32. For example, "No such file or directory" ends
  // up as "open /a: no such file or directory".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return Error{op + ": " + text, KindOfErrno(err)};
}

Error ErrnoError(const std::string& op, const std::string& path, int err) { return ErrnoError(op + " " + path, err); }

Status WriteAll(int fd, const std::string& path, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("write", path, errno));
    }
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Result<std::string> ReadAll(int fd, const std::string& path, int64_t max_bytes) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("read", path, errno));
    }
    if (n == 0) return data;
    data.append(buffer, static_cast<size_t>(n));
    // The size is checked after each append. A file of exactly max_bytes therefore passes, and one
    // larger fails once the total read goes past the limit.
    if (static_cast<int64_t>(data.size()) > max_bytes)
      return Fail("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
  }
}

}  // namespace pel::platform
