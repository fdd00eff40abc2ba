/*
 * Prunes the app's browser profiles by deleting each entry of a folder whose lower-cased name is
 * not in a keep list. TrimProfile applies two such lists, one to a profile root and one to its
 * Default folder. TrimProfiles applies them to ui-profile and to the webview folder, whose kept
 * names and inner profile folder come from the platform layer.
 */
#include "window/profile.h"

#include <algorithm>

#include "base/strings.h"
#include "paths/paths.h"
#include "platform/durable.h"
#include "platform/listing.h"
#include "platform/webview.h"

namespace pel::window {

void Trim(const std::string& folder, const std::vector<std::string>& keep) {
  // A folder that cannot be listed ends the call here, before anything is deleted.
  auto entries = platform::ListDir(folder, platform::ListDetail::Names).Complete();
  if (!entries) return;
  for (const platform::ListedEntry& entry : *entries) {
    // Only the entry name is lower-cased, so every keep name must already be lower case.
    if (std::ranges::find(keep, Utf8Lower(entry.name)) != keep.end()) continue;
    (void)platform::RemoveTree(paths::JoinPath(folder, entry.name));  // what stays is retried at the next start
  }
}

void TrimProfile(const std::string& folder) {
  // Default is kept so that the next line can prune inside it.
  Trim(folder, {"default", "local state"});
  Trim(paths::JoinPath(folder, "Default"), {"local storage", "preferences"});
}

void TrimProfiles(const std::string& data_dir) {
  TrimProfile(paths::JoinPath(data_dir, "ui-profile"));
  const std::string webview = paths::JoinPath(data_dir, "webview");
  Trim(webview, platform::WebViewKeptData());
  // An empty inner name means the webview has no inner profile to prune.
  if (const std::string inner = platform::WebViewProfileFolder(); !inner.empty())
    TrimProfile(paths::JoinPath(webview, inner));
}

}  // namespace pel::window
