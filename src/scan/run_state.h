// The private state of one Run call, shared by its known-location steps and
// the project walk. Internal to the scan module.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/shared_text.h"
#include "catalog/entry.h"
#include "envs/packages.h"
#include "platform/fs.h"
#include "scan/descent.h"
#include "scan/result.h"
#include "scan/sizer.h"

namespace pel::scan {

struct PathNode;

// A counted hold on a pathNode, shared between the tasks of a walk. Letting
// go of the last hold on a long chain frees it in a loop, without one
// nested destructor call per folder; the count is the only thing that
// decides it, and it orders every other holder's reads of a node before the
// node goes.
class PathRef {
 public:
  PathRef() = default;
  PathRef(const PathRef& other) noexcept;
  PathRef(PathRef&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  PathRef& operator=(PathRef other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~PathRef();

  // A new node below above (none for a root); kept when above is.
  static PathRef Make(PathRef above, std::string name, bool above_skipped);

  PathNode* get() const { return node_; }
  PathNode* operator->() const { return node_; }
  PathNode& operator*() const { return *node_; }

 private:
  PathNode* node_ = nullptr;
};

// A folder's path in the walk, as a chain of names shared with the folders
// below it: handing a deep folder to another task copies no text, and the
// text is built only where it is needed (skip tests, claims, items).
struct PathNode {
  PathRef parent;                      // none at a root
  std::string name;                    // a root's whole path
  bool above_skipped = false;          // holds a claimed or skipped path somewhere below
  bool kept = false;                   // holds, or lies below a folder holding, kKeepMarker
  bool holds_dependency_file = false;  // see envs::HoldsDependencyFile; set when listed
  std::atomic<long> holds{1};          // the pathRefs that point here
  // The path, from root_text instead of the root's own path when given.
  std::string Text(const std::string* root_text = nullptr) const;
};

class ScanRun {
 public:
  explicit ScanRun(const Options& options);
  Report Execute();

 private:
  // Known locations, environments, roots: the steps of a scan.
  void ScanKnownLocations();
  void ScanEnvironments();
  void WalkRoots();
  void ResolvePoetryOwners();
  // Lets go of what only the walks use, and moves the items found into the
  // report.
  void EndWalks();
  void CountSharedPackages();
  // What moving every cleanable item frees, each file once.
  void CountCleanableFrees();
  void Finish();

  // An item found for a catalogue entry or an inspected environment, before
  // sizing; its texts are shared with the other items of its kind.
  Item EntryItem(const catalog::Entry& entry, std::string path) const;
  Item EnvironmentItem(envs::Assessment assessment, std::string path);

  // The path's status when it may become an item now (a folder, not a
  // link, not claimed before); warns about links.
  std::optional<platform::FileInfo> Claim(const std::string& path);
  // The same for a folder a listing showed (so not a link), without
  // reading its status again.
  bool ClaimListed(const std::string& path);
  // Sizes the item's folder, completes the item and appends it: a path
  // claimed with the status info, or a folder already opened (or failed to
  // open) with the identity and time its parent's listing gave. listed,
  // when given, is the open folder's own listing, already read. An
  // environment's packages, when given, are gathered while it is sized.
  void Add(Item item, const platform::FileInfo& info, envs::PackageGatherer* packages = nullptr);
  void Add(Item item, const platform::FileKey& identity, Result<platform::Folder>& folder, TimePoint folder_mtime,
           const std::vector<platform::ListedEntry>* listed = nullptr, envs::PackageGatherer* packages = nullptr);
  void Progress();
  void Warn(std::string message);

  // A sub-folder to descend, with its change time.
  struct Subdir {
    std::string name;
    TimePoint mtime;
    bool leaf;              // holds no sub-folders, as far as the file system tells
    bool above_skipped;     // see pathNode
    platform::FileKey key;  // as listed
  };
  // One folder of a walk's descent and the sub-folders still to enter.
  struct WalkFrame {
    PathRef path;
    std::vector<Subdir> subdirs;
    size_t next = 0;
  };
  using WalkState = descent::Stack<WalkFrame>;
  // The project walk: descends below an open folder on the calling task,
  // depth first on an explicit stack, handing parts of it to workers while
  // slots are free (see descent.h).
  // mtime is the folder's own change time, from its parent's listing.
  void WalkTree(platform::Folder top, PathRef path, bool root, TimePoint mtime, WaitGroup& wg);
  // The same for sub-folders of path that another task handed over.
  void WalkPart(SharedPart<Subdir> part, PathRef path, WaitGroup& wg);
  // Lists a folder and pushes it with the sub-folders to descend, or adds
  // it as an environment item.
  void Enter(WalkState& w, platform::Folder folder, PathRef at, bool is_root, TimePoint folder_mtime);
  void Walk(WalkState& w, WaitGroup& wg);
  // Handles one listed folder: notes a Poetry project (poetry_project: it
  // holds pyproject.toml), adds the items its sub-folders match, and returns
  // the sub-folders to descend.
  std::vector<Subdir> Visit(const PathNode& dir, const platform::Folder& folder,
                            const std::vector<platform::ListedEntry>& records, bool poetry_project);
  // The first pattern entry whose folder name and sibling condition hold.
  const catalog::Entry* Match(const std::string& lower_name, const std::vector<platform::ListedEntry>& siblings) const;
  // True when the sub-folder name of dir is claimed already or to be
  // skipped; above_skipped tells whether it holds such a path further down.
  bool IsSkipped(const PathNode& dir, const std::string& name, bool& above_skipped);
  // Notes the folders above every claimed or skipped path, for the walk of
  // the next root: no other folder can hold one, so no other needs its path
  // built for the test. Paths the walk itself claims lie inside folders it
  // never enters again.
  void NoteFoldersAboveSkipped();
  // True when path lies in one of the program's own folders, by identity.
  bool InsideOwn(const std::string& path) const;
  // Whether the user excluded the sub-folder name of dir. Each pattern
  // first tests the name alone; the path is built only when one needs it.
  bool ExcludedChild(const PathNode& dir, const std::string& name) const;
  // Whether path or a folder above it is excluded (known locations and
  // discovered environments, found by path rather than by walking).
  bool ExcludedPath(const std::string& path) const;
  // The entry a folder holding a valid CACHEDIR.TAG becomes an item of.
  Item TaggedCacheItem(std::string path);

  const Options& opt_;
  const TimePoint started_;
  // Whether any environment to scan is Poetry's: only then does the walk
  // need the Poetry projects it passes, each named by a digest of its path.
  const bool poetry_envs_;
  // Pattern entries in catalogue order, names lower-cased once.
  struct PatternRule {
    const catalog::Entry* entry;
    std::string dir_name;
    std::vector<std::string> siblings;
  };
  std::vector<PatternRule> patterns_;
  // The rules of patterns_ by folder name, each list in catalogue order: a
  // folder whose name no rule names costs one lookup.
  std::unordered_map<std::string, std::vector<const PatternRule*>> rules_by_name_;
  TextPool texts_;
  std::vector<Item> protos_;  // per entry of opt_.Defs: its texts, no path
  // Guards res_, found_, linked_, claimed_, skip_, projects_; claimed_ and
  // skip_ are read without it while the last root is walked (see
  // note_walk_claims_), when nothing changes them.
  std::mutex mu_;
  Report res_;
  // The items as they are found, until the walks end, in blocks of
  // kFoundBlock: adding one never moves the others while workers wait for
  // the lock, and seldom allocates.
  static constexpr size_t kFoundBlock = 256;
  std::vector<std::vector<Item>> found_;
  size_t found_count_ = 0;
  std::deque<std::vector<LinkedFile>> linked_;  // per item of res_, in order, until finish
  std::unordered_set<std::string> claimed_;
  std::unordered_set<std::string> skip_;
  // Identities of opt_.Own; read without the lock (set before any walk).
  std::unordered_set<platform::FileKey, platform::FileKeyHash> own_;
  std::unordered_map<std::string, std::string> projects_;  // Poetry key -> project folder
  std::optional<std::string> real_root_;                   // the root being walked, links resolved, when known
  // Keys of the folders above a path in claimed_ or skip_ when the current
  // root's walk began; read without the lock while the walk runs.
  std::unordered_set<std::string> above_skipped_;
  bool note_walk_claims_ = true;  // whether claimListed records what it claims; set per root
  Sizer s_;                       // last: its workers call back into the members above
};

}  // namespace pel::scan
