/*
 * Deletes every entry of the app's browser data folders whose lower-cased name is not kept: the
 * app-mode profile keeps Default and Local State, Default keeps Local Storage and Preferences, and
 * the web view folder keeps what WebViewKeptData names.
 */
#include "ui/profile.h"

#include <algorithm>

#include "base/strings.h"
#include "platform/durable.h"
#include "platform/listing.h"
#include "platform/webview.h"

namespace pel::ui {

void trim(const std::string& folder, const std::vector<std::string>& keep) {
  auto entries = platform::ListDir(folder, platform::ListDetail::Names).Complete();
  // A folder that can't be listed is skipped.
  if (!entries) return;
  for (const platform::ListedEntry& entry : *entries) {
    if (std::ranges::find(keep, Utf8Lower(entry.name)) != keep.end()) continue;
    (void)platform::RemoveTree(folder + "/" + entry.name);  // what stays is retried at the next start
  }
}

void trimProfile(const std::string& folder) {
  trim(folder, {"default", "local state"});
  trim(folder + "/Default", {"local storage", "preferences"});
}

void trimProfiles(const std::string& data_dir) {
  trimProfile(data_dir + "/ui-profile");
  trim(data_dir + "/webview", platform::WebViewKeptData());
}

}  // namespace pel::ui
