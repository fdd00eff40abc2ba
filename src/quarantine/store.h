// The quarantine: folders (and single files) the user picked are moved by a
// rename into a quarantine folder on their own volume, beside a manifest, and
// can be put back until they are purged.
//
// On disk: data folder + "quarantine" for the data folder's volume, and
// volume root + ".pellarund-quarantine" for every other volume (listed in
// data folder + "quarantine-roots.txt"). Each item is a folder named
// "<definition id>-<random 32-bit number>" holding "manifest.json" and
// "payload", the moved folder itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/lock.h"

namespace pel::quarantine {

// One quarantined item.
struct Manifest {
  std::string id;             // the item folder's name
  std::string original_path;  // where it came from and goes back to
  std::string definition_id;  // catalogue entry or environment verdict
  int64_t bytes = 0;          // as measured before the move, not again
  Instant quarantined_at;     // unknown when the manifest holds no readable time
  std::string dir;            // the item folder; never written to the manifest file
};

// The manifest's JSON text: keys id, original_path, definition_id, bytes,
// quarantined_at in that order, "<", ">" and "&" escaped as \u003c, \u003e,
// \u0026, no final newline; indented by two spaces, or compact on one line.
std::string ManifestJson(const Manifest& manifest, bool indent = true);

// Reads a manifest's JSON; unknown keys are ignored, missing ones stay empty,
// and a quarantine time that cannot be read is unknown. Fails on anything
// that is not such an object, and on an original path that is not absolute
// (such an item could never be put back safely).
Result<Manifest> ParseManifest(std::string_view text);

// What a purge did: items removed, the sum of their Bytes, and every removal
// failure joined one per line.
struct PurgeResult {
  int count = 0;
  int64_t bytes = 0;
  std::optional<Error> error;
};

// The quarantine store. A small value: all state is on disk and every
// operation reads it afresh, so copies may be used on any thread. Every
// operation on an item holds that item's lock (a file in the data folder's
// "locks" folder, named by the id), in this process and across processes,
// and reads the item again once it holds it: of a restore and a purge of one
// item, the second finds the item gone. Several items' locks are taken in
// ascending id order, and the data folder's lock only ever inside an item's.
//
// Crash safety: an item's manifest is durable before its payload is moved,
// renames never replace anything, and a purge hides the payload before
// removing it, so a process killed at any moment leaves each original either
// untouched, or complete inside an item that Restore brings back (or, for a
// purge, gone for good).
class Store {
 public:
  explicit Store(std::string data_dir) : data_dir(std::move(data_dir)) {}

  std::string data_dir;

  // Moves path (a folder or file; made absolute and cleaned) into the
  // quarantine of its own volume by one rename. Refuses links, mount points
  // and the program's own folders. A failed move leaves the path untouched
  // and, when clean-up succeeds, no item behind. Never copies.
  Result<Manifest> Move(const std::string& path, const std::string& definition_id, int64_t bytes) const;

  // Every item with a readable manifest in every root, oldest first (items
  // of unknown time first). An item's ID is its folder's name, which is what
  // Restore and PurgeIDs find it by, whatever id its manifest holds. Folders
  // without a manifest are left alone and not listed.
  std::vector<Manifest> List() const;
  // List's items with a text that stands for them (empty when the listing
  // had to read names or manifests from disk): while ListVersion() returns
  // that same text, List would return the same items, whatever another
  // Store or process did meanwhile. Lets a caller keep what it made of a
  // listing without listing again.
  struct Listing {
    std::vector<Manifest> items;
    std::string version;
  };
  Listing VersionedList() const;
  // Reads only the index's small record and looks at each quarantine
  // folder; empty whenever a listing would read more.
  std::string ListVersion() const;

  // Renames the item's payload back to its original path (creating missing
  // parent folders), never over anything that exists there and never into
  // the program's own folders. The item is looked up by its folder's name in
  // each root, so restoring any number of items costs each one the same. An
  // item whose payload is gone while its original path holds a folder was
  // put back by a restore that stopped before clearing it: it is cleared.
  Result<Manifest> Restore(const std::string& id) const;
  // The same for several ids, one result each, in order: the payloads are
  // all put back before the folders are synced once each, so a batch costs
  // about one disk sync rather than two per item. An id given twice is
  // restored once.
  std::vector<Result<Manifest>> Restore(const std::vector<std::string>& ids) const;

  // Removes items at least max_age old (every item when max_age <= 0; items
  // of unknown time only then). Bytes counts only payloads really removed.
  PurgeResult Purge(std::chrono::nanoseconds max_age) const;
  // Removes exactly the items with these ids.
  PurgeResult PurgeIDs(const std::vector<std::string>& ids) const;

  // data folder + "quarantine", then each absolute line of the roots file.
  std::vector<std::string> Roots() const;

  // How a path stands to the program's own folders (the data folder and
  // every quarantine root): inside one (or one itself), above one, or
  // apart. Judged by identity as well as by text, so that no link or second
  // spelling of a folder hides it.
  enum class Own { Apart, Inside, Contains };
  Own AgainstOwnFolders(const std::string& abs) const;

  std::string Home() const;
  // Adds a per-volume quarantine folder to the roots file unless listed.
  Status Remember(const std::string& dir) const;

  // The lock every writer of the data folder's own files (last scan,
  // history, roots file) holds while it writes.
  Result<platform::FileLock> LockDataFiles() const;

 private:
  Result<Manifest> Find(const std::string& id, const std::vector<std::string>& roots) const;
  // Renames one item's payload back to its original path; the caller syncs
  // and removes what is left of the item.
  Result<Manifest> PutBack(const std::string& id, const std::vector<std::string>& roots) const;
  Result<std::string> TargetQuarantine(const std::string& path) const;
  // Roots() without a second spelling of one folder.
  std::vector<std::string> DistinctRoots() const;
  Result<platform::FileLock> LockItem(const std::string& id) const;
  // Removes the item; true when a payload (or a purge's remains) went.
  Result<bool> RemoveItem(const Manifest& item) const;
  // The item's lock, then the item read again: nullopt when it went meanwhile.
  std::optional<Manifest> LockedAgain(const Manifest& item, std::optional<platform::FileLock>& lock) const;
  // Removes the items; with a cutoff, only those whose manifest, read again
  // under the item's lock, still dates them at or before it.
  PurgeResult PurgeItems(const std::vector<Manifest>& items, std::optional<Instant> cutoff = std::nullopt) const;
};

}  // namespace pel::quarantine
