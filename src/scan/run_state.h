// The private state of one Run call, shared by its known-location steps and
// the project walk. Internal to the scan module.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/entry.h"
#include "scan/result.h"
#include "scan/sizer.h"

namespace pel::scan {

// An item found for a catalogue entry or an inspected environment, before
// sizing.
Item entryItem(const catalog::Entry& entry, const std::string& path);
Item environmentItem(envs::Assessment assessment, const std::string& path);

// A folder's path in the walk, as a chain of names shared with the folders
// below it: handing a deep folder to another task copies no text, and the
// text is built only where it is needed (skip tests, claims, items).
struct pathNode {
  std::shared_ptr<pathNode> parent;  // none at a root
  std::string name;                  // a root's whole path
  size_t elements = 0;               // non-empty elements of the path's key
  pathNode(std::shared_ptr<pathNode> above, std::string own_name, size_t key_elements);
  // Frees a long chain without one nested destructor call per folder.
  ~pathNode();
  std::string text() const;
};
using pathRef = std::shared_ptr<pathNode>;

class run {
 public:
  explicit run(const Options& options);
  Result execute();

 private:
  // Known locations, environments, roots: the steps of a scan.
  void scanKnownLocations();
  void scanEnvironments();
  void walkRoots();
  void resolvePoetryOwners();
  void countSharedPackages();
  void finish();

  // True when the path may become an item now (a folder, not a link, not
  // claimed before); warns about links.
  bool claim(const std::string& path);
  // Sizes the item's path, completes the item and appends it.
  void add(Item item);
  void progress();
  void warn(std::string message);

  // The project walk: descends below an open folder on the calling task,
  // depth first on an explicit stack, handing sub-folders to workers while
  // slots are free.
  void walkTree(platform::Folder top, pathRef path, bool root, WaitGroup& wg);
  // Handles one listed folder: notes a Poetry project, adds the items its
  // sub-folders match, and returns the names of the sub-folders to descend.
  std::vector<std::string> visit(const pathNode& dir, const std::vector<platform::ListedEntry>& records);
  // The first pattern entry whose folder name and sibling condition hold.
  const catalog::Entry* match(const std::string& lower_name, const std::vector<platform::ListedEntry>& siblings) const;
  // True when the sub-folder name of dir is claimed already or to be skipped.
  bool isSkipped(const pathNode& dir, const std::string& name);
  void noteKey(const std::string& key);

  const Options& opt_;
  const TimePoint started_;
  // Pattern entries in catalogue order, names lower-cased once.
  struct patternRule {
    const catalog::Entry* entry;
    std::string dir_name;
    std::vector<std::string> siblings;
  };
  std::vector<patternRule> patterns_;
  std::mutex mu_;  // guards res_, claimed_, skip_, projects_
  Result res_;
  std::unordered_set<std::string> claimed_;
  std::unordered_set<std::string> skip_;
  std::unordered_map<std::string, std::string> projects_;  // Poetry key -> project folder
  // The most elements of any key in claimed_ or skip_: a deeper path cannot
  // be one of them, so its text need not be built for the test.
  std::atomic<size_t> keyElements_{0};
  Sizer s_;  // last: its workers call back into the members above
};

}  // namespace pel::scan
