/*
 * Decides three things for the clean plan: whether a path must never be moved, which synchronised
 * folder holds a path, and which direct children of a folder are old enough to move. The
 * protection and sync checks read the home and data folders and the environment each time they are
 * called. OldChildren lists and measures the disk on each call and returns targets carrying fresh
 * sizes.
 */
#include "clean/rules.h"

#include <algorithm>

#include "base/strings.h"
#include "paths/paths.h"
#include "platform/listing.h"
#include "platform/system.h"
#include "platform/volume.h"
#include "quarantine/store.h"
#include "scan/sizer.h"

namespace pel::clean {

namespace {

// Folder names of sync clients' roots, lower-cased, also with a number after
// them (Nextcloud names a second account's folder "Nextcloud2"); any name
// that begins with "onedrive" counts too ("OneDrive - Contoso").
constexpr std::string_view kSyncedNames[] = {
    "dropbox",  "google drive", "my drive", "icloud drive", "iclouddrive", "nextcloud",
    "owncloud", "pclouddrive",  "mega",     "megasync",     "seafile",
};

// Expects a lower-cased name. Trailing digits are stripped before the lookup, so "nextcloud2"
// matches as "nextcloud", while "megaproject" does not; the prefix test runs on the whole name
// first.
bool SyncRootName(const std::string& name) {
  if (name.starts_with("onedrive")) return true;
  std::string_view stem = name;
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.remove_suffix(1);
  return std::find(std::begin(kSyncedNames), std::end(kSyncedNames), stem) != std::end(kSyncedNames);
}

bool IsVolumeRoot(const std::string& abs) {
  auto root = platform::VolumeRoot(abs);
  // A path counts as a volume root only when its comparison key equals that of the volume root
  // reported for it; a failed lookup counts as not a root.
  return root && paths::PathKey(*root) == paths::PathKey(abs);
}

}  // namespace

bool IsProtected(const std::string& abs) {
  // A path that is its own parent is a root.
  if (paths::ParentDir(abs) == abs) return true;
  const auto home = paths::HomeDir();
  const auto data = paths::DataDir();
  // Without a known home or data folder every path is protected.
  if (!home || !data) return true;
  // True when the home folder lies within abs, that is abs is the home folder or one of its
  // ancestors.
  if (paths::Within(*home, abs)) return true;
  // Any relation to the quarantine or data folders other than lying apart from them protects the
  // path.
  if (quarantine::Store(*data).AgainstOwnFolders(abs) != quarantine::Store::Own::Apart) return true;
  return IsVolumeRoot(abs);
}

std::string SyncedFolder(const std::string& abs) {
  std::vector<std::string> candidates;
  for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
    if (std::string value = platform::GetEnv(name); !value.empty()) candidates.push_back(value);
  if (const auto home = paths::HomeDir()) {
    candidates.push_back(paths::JoinPath(*home, "Library/CloudStorage"));
    candidates.push_back(paths::JoinPath(*home, "Library/Mobile Documents"));
  }
  // Explicit candidates win over names, and the first candidate that holds abs is returned as
  // given.
  for (const std::string& root : candidates)
    if (paths::Within(abs, root)) return root;
  // Walks from abs itself up to just below the root, so the deepest folder with a matching name is
  // returned, abs included.
  for (std::string t = abs; paths::ParentDir(t) != t; t = paths::ParentDir(t)) {
    if (SyncRootName(Utf8Lower(paths::BaseName(t)))) return t;
  }
  return "";
}

Result<std::vector<Target>> OldChildren(const std::string& dir, const std::string& id, TimePoint cutoff) {
  PEL_ASSIGN_OR_RETURN(std::vector<platform::ListedEntry> entries, platform::ListDir(dir).Complete());
  // Sorting by name gives a stable order; names compare byte by byte, so "a-old.log" comes before
  // "b-old".
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<Target> targets;
  for (const platform::ListedEntry& entry : entries) {
    // Symbolic links and mount points are links: never moved.
    if (entry.link) continue;
    const std::string child = paths::JoinPath(dir, entry.name);
    // Each child is measured in full, so its newest change and its keep marker come from
    // everything inside it.
    const scan::Measurement m = scan::Size(child);
    // Moving it would move a kept folder inside it.
    if (m.holds_keep_marker) continue;
    // A child whose newest time is unknown stays, as does one changed exactly at the cutoff.
    if (IsNoTime(m.newest) || m.newest >= cutoff) continue;
    Target t{child, id, m.bytes, std::nullopt};
    // frees is set only when it differs from bytes, so the target's JSON leaves Frees out
    // otherwise.
    if (m.frees != m.bytes) t.frees = m.frees;
    targets.push_back(std::move(t));
  }
  return targets;
}

}  // namespace pel::clean
