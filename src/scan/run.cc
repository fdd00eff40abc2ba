#include "scan/run.h"

#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "base/strings.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "scan/duplicates.h"
#include "scan/frees.h"
#include "scan/run_state.h"

namespace pel::scan {

Result Run(const Options& options) { return run(options).execute(); }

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
Item run::taggedCacheItem(std::string path) {
  return {.ID = texts_.Intern("cachedir-tag"),
          .Name = texts_.Intern("Tagged cache folder"),
          .Path = std::move(path),
          .Kind = texts_.Intern("cache"),
          .Safety = texts_.Intern("regenerable"),
          .IfDeleted = texts_.Intern(
              "The tool that made it rebuilds it when needed; its CACHEDIR.TAG file is the owner's word that the "
              "folder holds only a cache."),
          .Source = texts_.Intern("https://bford.info/cachedir/")};
}

Item run::entryItem(const catalog::Entry& entry, std::string path) const {
  Item item = protos_[&entry - opt_.Defs.data()];
  item.Path = std::move(path);
  return item;
}

Item run::environmentItem(envs::Assessment assessment, std::string path) {
  return {.ID = texts_.Intern(assessment.ID),
          .Name = texts_.Intern(assessment.Name),
          .Path = std::move(path),
          .Kind = texts_.Intern("dependencies"),
          .Safety = texts_.Intern(assessment.Safety),
          .IfDeleted = texts_.Intern(assessment.IfDeleted),
          .Source = texts_.Intern(assessment.Source),
          .Env = std::move(assessment.Info)};
}

run::run(const Options& options) : opt_(options), started_(Now()), s_([this](int64_t) { progress(); }) {
  res_.ScannedAt = started_;
  // Every item of an entry shares the entry's texts.
  for (const catalog::Entry& entry : opt_.Defs)
    protos_.push_back({.ID = texts_.Intern(entry.ID),
                       .Name = texts_.Intern(entry.Name),
                       .Kind = texts_.Intern(entry.Kind),
                       .Safety = texts_.Intern(entry.Safety),
                       .IfDeleted = texts_.Intern(entry.IfDeleted),
                       .Source = texts_.Intern(entry.Verified.Source)});
  res_.Roots = opt_.Roots;
  for (const std::string& path : opt_.Skip)
    if (!path.empty()) {
      skip_.insert(paths::PathKey(path));
    }
  for (const std::string& path : opt_.Own)
    if (auto id = platform::ResolvedIdentity(path)) own_.insert(*id);
}

Result run::execute() {
  const auto start = std::chrono::steady_clock::now();
  scanKnownLocations();
  scanEnvironments();
  walkRoots();
  resolvePoetryOwners();
  countSharedPackages();
  res_.Duplicates = FindDuplicates(res_.Items, opt_.DigestProgress);
  finish();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  res_.DurationMS = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return std::move(res_);
}

void run::scanKnownLocations() {
  for (const catalog::Entry& entry : opt_.Defs) {
    if (entry.Pattern) {
      patternRule rule{&entry, Utf8Lower(entry.Pattern->DirName), {}};
      for (const std::string& sibling : entry.Pattern->Siblings) rule.siblings.push_back(Utf8Lower(sibling));
      patterns_.push_back(std::move(rule));
      continue;
    }
    for (const std::string& path : entry.ResolvedPaths()) {
      if (excludedPath(path)) continue;
      auto info = claim(path);
      if (!info) continue;
      add(entryItem(entry, path), *info);
    }
  }
}

void run::scanEnvironments() {
  for (const envs::Found& found : opt_.Envs) {
    if (excludedPath(found.Path)) continue;
    auto info = claim(found.Path);
    if (!info) continue;
    add(environmentItem(envs::Inspect(found.Path, found.Manager), found.Path), *info);
  }
}

void run::countSharedPackages() {
  std::map<std::string, int64_t> counts;
  for (const Item& item : res_.Items)
    if (item.Env)
      for (const envs::Package& p : item.Env->Packages) ++counts[p.Name + "==" + p.Version];
  for (Item& item : res_.Items)
    if (item.Env)
      for (envs::Package& p : item.Env->Packages) p.OtherEnvs = counts[p.Name + "==" + p.Version] - 1;
}

void run::countCleanableFrees() {
  std::vector<std::string> paths;
  std::vector<size_t> cleanable;
  for (size_t i = 0; i < res_.Items.size(); ++i)
    if (res_.Items[i].Cleanable) {
      paths.push_back(res_.Items[i].Path);
      cleanable.push_back(i);
    }
  std::vector<MeasuredTree> trees;
  for (size_t k : Outermost(paths)) trees.push_back({res_.Items[cleanable[k]].Bytes, &linked_[cleanable[k]]});
  res_.CleanableFrees = FreesTogether(trees);
  linked_.clear();
}

void run::finish() {
  countCleanableFrees();
  std::stable_sort(res_.Items.begin(), res_.Items.end(),
                   [](const Item& a, const Item& b) { return a.Bytes > b.Bytes; });
  if (const int64_t skipped = s_.skipped(); skipped > 0)
    warn(fmt::sprintf("%d folders could not be read (permission denied or in use)", skipped));
  res_.DirsScanned = s_.dirs();
}

std::optional<platform::FileInfo> run::claim(const std::string& path) {
  auto info = platform::Lstat(path);
  if (!info) return std::nullopt;
  if (info->is_link) {
    warn(path + ": link or junction, not followed");
    return std::nullopt;
  }
  // Items are folders: a plan refuses anything else as changed, so a file
  // at a tool's location would be listed and never cleanable.
  if (!info->IsDir() || insideOwn(path) || !claimListed(path)) return std::nullopt;
  return std::move(*info);
}

bool run::insideOwn(const std::string& path) const {
  if (own_.empty()) return false;
  for (const platform::FileKey& id : paths::EnclosingIdentities(path))
    if (own_.contains(id)) return true;
  return false;
}

bool run::claimListed(const std::string& path) {
  std::string key = paths::PathKey(path);
  std::lock_guard lock(mu_);
  return claimed_.insert(std::move(key)).second;
}

void run::add(Item item, const platform::FileInfo& info) {
  const platform::FileKey identity{info.device, info.inode};
  // Found by path, not by a walk that noted the markers on its way down.
  if (KeptByMarkerAbove(item.Path)) item.HeldBack = texts_.Intern(kKeptReason);
  ::pel::Result<platform::Folder> folder = platform::Folder::Open(item.Path);
  // Replaced by something else since it was looked at: nothing is measured.
  if (folder && !(folder->key() == identity)) folder = Fail(item.Path + ": changed while it was read");
  add(std::move(item), identity, folder, info.mtime);
}

void run::add(Item item, const platform::FileKey& identity, ::pel::Result<platform::Folder>& folder,
              TimePoint folder_mtime, const std::vector<platform::ListedEntry>* listed) {
  item.VolumeID = identity.vol;
  item.FileID = identity.id;
  Measurement m;
  if (folder)
    m = s_.size(std::move(*folder), folder_mtime, listed);
  else
    s_.list(folder);
  item.Bytes = m.bytes;
  if (m.frees != m.bytes) item.Frees = m.frees;
  item.LastUsed = m.newest;
  // Moving a folder moves every kept folder inside it.
  if (m.holdsKeepMarker) item.HeldBack = texts_.Intern(kKeptReason);
  item.Cleanable = catalog::MovableSafety(item.Safety) && item.Bytes > 0 && item.HeldBack.empty();
  // The stored path would hold replacement characters instead of the name's
  // bytes; a clean must never act on such a stand-in.
  if (!IsValidUtf8(item.Path)) {
    item.Cleanable = false;
    item.HeldBack = texts_.Intern(kInexactPathReason);
  }
  {
    std::lock_guard lock(mu_);
    res_.Items.push_back(std::move(item));
    linked_.push_back(std::move(m.linked));
  }
  progress();
}

void run::progress() {
  if (!opt_.Progress) return;
  int items;
  {
    std::lock_guard lock(mu_);
    items = static_cast<int>(res_.Items.size());
  }
  opt_.Progress(items, s_.dirs());
}

void run::warn(std::string message) {
  std::lock_guard lock(mu_);
  res_.Warnings.push_back(std::move(message));
}

}  // namespace pel::scan
