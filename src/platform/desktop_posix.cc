#include "base/strings.h"
#include "platform/desktop.h"
#include "platform/process.h"

namespace pel::platform {

namespace {

#if defined(__APPLE__)
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// The folder holding an absolute, cleaned path ("/" for a top-level one).
std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string FileUri(const std::string& absolute_path) { return "file://" + PercentEncode(absolute_path, "/"); }

void OpenInBrowser(const std::string& address) { StartDetached({{kOpener, address}}); }

void ShowInFileManager(const std::string& path) {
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
  StartDetached({std::move(show), {kOpener, parentOf(path)}});
}

}  // namespace pel::platform
