/*
 * Implements the POSIX side of the desktop helpers. WritePrivateFile makes the folder with mode
 * 0700 and opens it without following a link. It then checks the owner and mode through that
 * descriptor and creates the file relative to it, so the folder checked is the folder written
 * into. The command builders name programs only (gdbus, then the opener on the parent folder),
 * which StartDetached looks up in the fixed folder list.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/strings.h"
#include "platform/desktop.h"
#include "platform/errors_posix.h"
#include "platform/fd.h"
#include "platform/process.h"

namespace pel::platform {

namespace {

#if defined(__APPLE__)
// The same opener serves the browser and the file-manager fallback.
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// The folder holding an absolute, cleaned path ("/" for a top-level one).
std::string ParentOf(const std::string& path) {
  // Worked examples: "/home/me/code/node_modules" gives "/home/me/code". "/top" has its slash at 0
  // and gives "/", and a path without a slash also gives "/".
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

Result<std::string> WritePrivateFile(const std::string& folder, const std::string& name, std::string_view data) {
  // An existing folder is accepted here; its owner and mode are checked below.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(ErrnoError("create", folder, errno));
  // O_NOFOLLOW refuses a link as the folder itself, and every later call goes through this
  // descriptor rather than the name.
  const Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.Valid()) return std::unexpected(ErrnoError("open", folder, errno));
  struct stat st {};
  if (fstat(dir.get(), &st) != 0) return std::unexpected(ErrnoError("stat", folder, errno));
  // Any group or other permission bit refuses the folder, as does an owner other than the
  // effective user.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return Fail(folder + ": other users may enter this folder", ErrorKind::Permission);
  const std::string path = folder + "/" + name;
  // O_EXCL makes the create fail if anything already has this name, so nothing is replaced, and
  // O_NOFOLLOW refuses a link there.
  Fd file(openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.Valid()) return std::unexpected(ErrnoError("create", path, errno));
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(file.get(), data.data() + done, data.size() - done);
    // An interrupted write is retried from the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is reported as EIO, so the loop cannot spin without progress.
      const int err = n < 0 ? errno : EIO;
      // A partly written file is removed, so no truncated file is left behind.
      unlinkat(dir.get(), name.c_str(), 0);
      return std::unexpected(ErrnoError("write", path, err));
    }
    done += static_cast<size_t>(n);
  }
  // Closing can report a deferred write error, which is handled like a failed write.
  if (!file.Close()) {
    const int err = errno;
    unlinkat(dir.get(), name.c_str(), 0);
    return std::unexpected(ErrnoError("write", path, err));
  }
  return path;
}

std::string FileUri(const std::string& absolute_path) { return "file://" + PercentEncode(absolute_path, "/"); }

std::string DesktopProgramFolders() { return "/usr/bin:/bin:/usr/local/bin:/run/current-system/sw/bin"; }

std::vector<CommandLine> BrowserCommands(const std::string& address) { return {{kOpener, address}}; }

std::vector<CommandLine> FileManagerCommands(const std::string& path) {
  // The URI list is GVariant text; FileUri leaves no quote to break out of it.
  CommandLine show = {"gdbus",
                      "call",
                      "--session",
                      "--dest",
                      "org.freedesktop.FileManager1",
                      "--object-path",
                      "/org/freedesktop/FileManager1",
                      "--method",
                      "org.freedesktop.FileManager1.ShowItems",
                      "['" + FileUri(path) + "']",
                      ""};
  // gdbus is tried first, and the opener on the parent folder runs only if that fails.
  return {std::move(show), {kOpener, ParentOf(path)}};
}

}  // namespace pel::platform
