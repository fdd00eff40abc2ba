// Pruning of the browser profiles the app keeps in the data folder: each
// start leaves only the page's stored settings and the browser's
// preferences, so caches, cookies and histories never pile up.
#pragma once

#include <string>
#include <vector>

namespace pel::window {

// Deletes every entry of folder, with all its contents, whose lower-cased
// name is not in keep (lower-case names). A folder that cannot be listed is
// left alone; entries that cannot be deleted stay. Links are removed, never
// followed.
void Trim(const std::string& folder, const std::vector<std::string>& keep);

// Prunes a Chromium-style profile folder to its "Local State" file and, in
// "Default", to "Local Storage" and "Preferences" (names in any letter case).
void TrimProfile(const std::string& folder);

// Prunes both profiles in the data folder: the app-mode browser's
// "ui-profile" and the native window's "webview", whichever window opens.
void TrimProfiles(const std::string& data_dir);

}  // namespace pel::window
