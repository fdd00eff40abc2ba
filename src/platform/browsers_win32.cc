#include "platform/browsers.h"

namespace pel::platform {

std::vector<std::string> AppBrowsers(const EnvFn& env) {
  // The 32-bit program folder first, the per-user one last; Edge before
  // Chrome in each.
  std::vector<std::string> found;
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    std::string folder = env(variable);
    if (folder.empty()) continue;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    found.push_back(folder + "Microsoft\\Edge\\Application\\msedge.exe");
    found.push_back(folder + "Google\\Chrome\\Application\\chrome.exe");
  }
  return found;
}

bool HasDisplay(const EnvFn&) { return true; }

}  // namespace pel::platform
