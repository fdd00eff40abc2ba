// The quarantine's index: what the listing and the automatic purge need of
// every item (its manifest), kept in the data folder so that neither reads
// every manifest on every command.
//
// Two files: "quarantine-index.jsonl", a snapshot of every item's manifest
// grouped by quarantine folder, and "quarantine-index.json", a small record
// of what changed since (items added and dropped, items whose manifest must
// be read from disk, a lower bound of the oldest item's time) with a stamp
// of each quarantine folder (identity, change time and link count). The
// manifests stay the truth: a folder whose stamp differs, a missing or
// unreadable file, or a snapshot that is not the one the record names makes
// the index rebuilt from the manifests. Every change of a quarantine
// folder's names that the store makes happens under the index's lock and
// restamps the folder; an item whose manifest is about to appear or go is
// marked first and read from disk until its change is complete, so a
// process killed at any moment leaves either a stamp that no longer matches
// or a mark.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "quarantine/store.h"

namespace pel::quarantine {

// Reads one item folder as the store does: its manifest, or nullopt.
using ReadItemFn = std::function<std::optional<Manifest>(const std::string& dir)>;

class Index {
 public:
  Index(std::string data_dir, ReadItemFn read_item)
      : data_dir_(std::move(data_dir)), read_item_(std::move(read_item)) {}

  // Every item with a readable manifest in roots: the roots in order, each
  // one's items in name order. With version, also what the items rest on
  // (see Version).
  std::vector<Manifest> Items(const std::vector<std::string>& roots, std::string* version = nullptr) const;
  // A text that stands for the items of roots, so that a caller can keep
  // what it made of them: Items sets it only when it read the index alone
  // (every folder's stamp trusted, the snapshot read whole, no marked item
  // in roots, nothing written back), and Version gives the same text exactly
  // while such a pass would still read the same record, snapshot and roots.
  // Empty whenever a pass would read names or manifests from disk; an empty
  // version never stands for anything.
  std::string Version(const std::vector<std::string>& roots) const;
  // The items whose known quarantine time is at or before cutoff. With no
  // such item known this reads only the small record.
  std::vector<Manifest> ItemsUpTo(const std::vector<std::string>& roots, Instant cutoff) const;

  // Creates the item folder dir (ErrorKind::Exist when the name is taken);
  // the item is read from disk until its manifest is read once.
  Status MakeItemFolder(const std::string& dir) const;
  // Before the manifests of these items go: each is read from disk until
  // RemoveItemFolders has removed its folder.
  void BeginRemoval(const std::vector<std::string>& dirs) const;
  // Removes each emptied item folder; one result per folder.
  std::vector<Status> RemoveItemFolders(const std::vector<std::string>& dirs) const;

 private:
  std::string data_dir_;
  ReadItemFn read_item_;
};

}  // namespace pel::quarantine
