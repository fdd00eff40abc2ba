// The private state of one Run call, shared by its known-location steps and
// the project walk. Internal to the scan module.
#pragma once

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

  // The project walk.
  void walk(const std::string& dir, const std::vector<platform::ListedEntry>& records, WaitGroup& wg);
  void visitCandidate(const std::string& dir, WaitGroup& wg);
  // The first pattern entry whose folder name and sibling condition hold.
  const catalog::Entry* match(const std::string& lower_name, const std::vector<platform::ListedEntry>& siblings) const;
  bool isSkipped(const std::string& path);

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
  Sizer s_;                                                // last: its workers call back into the members above
};

}  // namespace pel::scan
