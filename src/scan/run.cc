#include "scan/run.h"

#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <numeric>

#include "base/strings.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "scan/duplicates.h"
#include "scan/frees.h"
#include "scan/run_state.h"

namespace pel::scan {

Report Run(const Options& options) { return ScanRun(options).Execute(); }

namespace {

// Hands an environment's packages the listings of its measurement.
class PackageWatch final : public FolderWatch {
 public:
  explicit PackageWatch(envs::PackageGatherer& packages) : packages_(packages) {}
  void Listed(uint32_t at, const platform::Folder& folder, const std::vector<platform::ListedEntry>& entries,
              bool complete) override {
    packages_.Listed(at, folder, entries, complete);
  }
  uint32_t Watch(uint32_t at, const std::string& name) override { return packages_.Watch(at, name); }

 private:
  static_assert(FolderWatch::kNone == envs::PackageGatherer::kNone && FolderWatch::kTop == envs::PackageGatherer::kTop);
  envs::PackageGatherer& packages_;
};

// Sorts items by size, largest first, equal ones in the order found. The
// positions are sorted and the items then moved into place along each
// cycle of the order: sorting the items themselves takes a second array of
// them, fresh memory that a large scan pays for page by page.
void SortLargestFirst(std::vector<Item>& items) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return items[a].bytes > items[b].bytes; });
  // order[i] is the item that belongs at i; a placed position points to
  // itself.
  for (size_t start = 0; start < items.size(); ++start) {
    if (order[start] == start) continue;
    Item first = std::move(items[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(first);
    order[at] = at;
  }
}

}  // namespace

bool KeptByMarkerAbove(const std::string& path) {
  std::string at = paths::Clean(path);
  while (true) {
    // The marker is a file; a folder of that name marks nothing.
    if (auto marker = platform::Lstat(paths::JoinPath(at, kKeepMarker)); marker && !marker->IsDir()) return true;
    std::string above = paths::ParentDir(at);
    if (above == at) return false;
    at = std::move(above);
  }
}

// Folders that carry the cache directory tag: the tool that wrote the tag
// vouches that everything in the folder can be made again.
Item ScanRun::TaggedCacheItem(std::string path) {
  return {.id = texts_.Intern("cachedir-tag"),
          .name = texts_.Intern("Tagged cache folder"),
          .path = std::move(path),
          .kind = texts_.Intern("cache"),
          .safety = texts_.Intern("regenerable"),
          .if_deleted = texts_.Intern(
              "The tool that made it rebuilds it when needed; its CACHEDIR.TAG file is the owner's word that the "
              "folder holds only a cache."),
          .source = texts_.Intern("https://bford.info/cachedir/")};
}

Item ScanRun::EntryItem(const catalog::Entry& entry, std::string path) const {
  Item item = protos_[&entry - opt_.defs.data()];
  item.path = std::move(path);
  return item;
}

Item ScanRun::EnvironmentItem(envs::Assessment assessment, std::string path) {
  return {.id = texts_.Intern(assessment.id),
          .name = texts_.Intern(assessment.name),
          .path = std::move(path),
          .kind = texts_.Intern("dependencies"),
          .safety = texts_.Intern(assessment.safety),
          .if_deleted = texts_.Intern(assessment.if_deleted),
          .source = texts_.Intern(assessment.source),
          .env = std::move(assessment.info)};
}

ScanRun::ScanRun(const Options& options)
    : opt_(options),
      started_(Now()),
      poetry_envs_(std::any_of(options.envs.begin(), options.envs.end(),
                               [](const envs::Found& found) { return found.manager == "poetry"; })),
      s_([this](int64_t) { Progress(); }) {
  res_.scanned_at = started_;
  // Every item of an entry shares the entry's texts.
  for (const catalog::Entry& entry : opt_.defs)
    protos_.push_back({.id = texts_.Intern(entry.id),
                       .name = texts_.Intern(entry.name),
                       .kind = texts_.Intern(entry.kind),
                       .safety = texts_.Intern(entry.safety),
                       .if_deleted = texts_.Intern(entry.if_deleted),
                       .source = texts_.Intern(entry.verified.source)});
  res_.roots = opt_.roots;
  for (const std::string& path : opt_.skip)
    if (!path.empty()) {
      skip_.insert(paths::PathKey(path));
    }
  for (const std::string& path : opt_.own)
    if (auto id = platform::ResolvedIdentity(path)) own_.insert(*id);
}

Report ScanRun::Execute() {
  const auto start = std::chrono::steady_clock::now();
  ScanKnownLocations();
  ScanEnvironments();
  WalkRoots();
  // What is left runs on this thread: the workers end meanwhile.
  s_.Retire();
  EndWalks();
  ResolvePoetryOwners();
  projects_ = {};
  CountSharedPackages();
  res_.duplicates = FindDuplicates(res_.items, opt_.digest_progress);
  Finish();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  res_.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return std::move(res_);
}

void ScanRun::EndWalks() {
  // Moved over once, each block of found_ freed as it empties: the items
  // are never held twice, and no worker waited while a vector of them grew.
  res_.items.reserve(found_count_);
  for (std::vector<Item>& block : found_) {
    std::move(block.begin(), block.end(), std::back_inserter(res_.items));
    block = {};
  }
  found_ = {};
  claimed_ = {};
  skip_ = {};
  above_skipped_ = {};
}

void ScanRun::ScanKnownLocations() {
  for (const catalog::Entry& entry : opt_.defs) {
    if (entry.pattern) {
      PatternRule rule{&entry, Utf8Lower(entry.pattern->dir_name), {}};
      for (const std::string& sibling : entry.pattern->siblings) rule.siblings.push_back(Utf8Lower(sibling));
      patterns_.push_back(std::move(rule));
      continue;
    }
    for (const std::string& path : entry.ResolvedPaths()) {
      if (ExcludedPath(path)) continue;
      auto info = Claim(path);
      if (!info) continue;
      Add(EntryItem(entry, path), *info);
    }
  }
  // Filled once patterns_ no longer grows: it points into it.
  for (const PatternRule& rule : patterns_) rules_by_name_[rule.dir_name].push_back(&rule);
}

void ScanRun::ScanEnvironments() {
  for (const envs::Found& found : opt_.envs) {
    if (ExcludedPath(found.path)) continue;
    auto info = Claim(found.path);
    if (!info) continue;
    envs::PackageGatherer packages;
    Add(EnvironmentItem(envs::Inspect(found.path, found.manager, envs::PackageSource::Gathered), found.path), *info,
        &packages);
  }
}

void ScanRun::CountSharedPackages() {
  std::map<std::string, int64_t> counts;
  for (const Item& item : res_.items)
    if (item.env)
      for (const envs::Package& p : item.env->packages) ++counts[p.name + "==" + p.version];
  for (Item& item : res_.items)
    if (item.env)
      for (envs::Package& p : item.env->packages) p.other_envs = counts[p.name + "==" + p.version] - 1;
}

void ScanRun::CountCleanableFrees() {
  std::vector<std::string_view> paths;
  std::vector<size_t> cleanable;
  for (size_t i = 0; i < res_.items.size(); ++i)
    if (res_.items[i].cleanable) {
      paths.push_back(res_.items[i].path);
      cleanable.push_back(i);
    }
  std::vector<MeasuredTree> trees;
  for (size_t k : Outermost(paths)) trees.push_back({res_.items[cleanable[k]].bytes, &linked_[cleanable[k]]});
  res_.cleanable_frees = FreesTogether(trees);
  linked_.clear();
}

void ScanRun::Finish() {
  CountCleanableFrees();
  SortLargestFirst(res_.items);
  if (const int64_t skipped = s_.Skipped(); skipped > 0)
    Warn(fmt::sprintf("%d folders could not be read (permission denied or in use)", skipped));
  res_.dirs_scanned = s_.Dirs();
}

std::optional<platform::FileInfo> ScanRun::Claim(const std::string& path) {
  auto info = platform::Lstat(path);
  if (!info) return std::nullopt;
  if (info->is_link) {
    Warn(path + ": link or junction, not followed");
    return std::nullopt;
  }
  // Items are folders: a plan refuses anything else as changed, so a file
  // at a tool's location would be listed and never cleanable.
  if (!info->IsDir() || InsideOwn(path) || !ClaimListed(path)) return std::nullopt;
  return std::move(*info);
}

bool ScanRun::InsideOwn(const std::string& path) const {
  if (own_.empty()) return false;
  for (const platform::FileKey& id : paths::EnclosingIdentities(path))
    if (own_.contains(id)) return true;
  return false;
}

bool ScanRun::ClaimListed(const std::string& path) {
  std::string key = paths::PathKey(path);
  // The last root's walk only reads the claims: every task of it asks, and
  // waiting on the lock for that cost more than the look-up.
  if (!note_walk_claims_) return !claimed_.contains(key);
  std::lock_guard lock(mu_);
  return claimed_.insert(std::move(key)).second;
}

void ScanRun::Add(Item item, const platform::FileInfo& info, envs::PackageGatherer* packages) {
  const platform::FileKey identity{info.device, info.inode};
  // Found by path, not by a walk that noted the markers on its way down.
  if (KeptByMarkerAbove(item.path)) item.held_back = texts_.Intern(kKeptReason);
  Result<platform::Folder> folder = platform::Folder::Open(item.path);
  // Replaced by something else since it was looked at: nothing is measured.
  if (folder && !(folder->Key() == identity)) folder = Fail(item.path + ": changed while it was read");
  Add(std::move(item), identity, folder, info.mtime, nullptr, packages);
}

void ScanRun::Add(Item item, const platform::FileKey& identity, Result<platform::Folder>& folder,
                  TimePoint folder_mtime, const std::vector<platform::ListedEntry>* listed,
                  envs::PackageGatherer* packages) {
  item.volume_id = identity.vol;
  item.file_id = identity.id;
  Measurement m;
  if (folder && packages != nullptr) {
    PackageWatch watch(*packages);
    m = s_.size(std::move(*folder), folder_mtime, listed, &watch);
  } else if (folder) {
    m = s_.size(std::move(*folder), folder_mtime, listed);
  } else {
    s_.List(folder);
  }
  if (packages != nullptr && item.env) item.env->packages = packages->Take();
  item.bytes = m.bytes;
  if (m.frees != m.bytes) item.frees = m.frees;
  item.last_used = m.newest;
  // Moving a folder moves every kept folder inside it.
  if (m.holds_keep_marker) item.held_back = texts_.Intern(kKeptReason);
  item.cleanable = catalog::MovableSafety(item.safety) && item.bytes > 0 && item.held_back.empty();
  // The stored path would hold replacement characters instead of the name's
  // bytes; a clean must never act on such a stand-in.
  if (!IsValidUtf8(item.path)) {
    item.cleanable = false;
    item.held_back = texts_.Intern(kInexactPathReason);
  }
  {
    std::lock_guard lock(mu_);
    if (found_.empty() || found_.back().size() == kFoundBlock) found_.emplace_back().reserve(kFoundBlock);
    found_.back().push_back(std::move(item));
    ++found_count_;
    linked_.push_back(std::move(m.linked));
  }
  Progress();
}

void ScanRun::Progress() {
  if (!opt_.progress) return;
  int items;
  {
    std::lock_guard lock(mu_);
    items = static_cast<int>(found_count_);
  }
  opt_.progress(items, s_.Dirs());
}

void ScanRun::Warn(std::string message) {
  std::lock_guard lock(mu_);
  res_.warnings.push_back(std::move(message));
}

}  // namespace pel::scan
