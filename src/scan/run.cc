#include "scan/run.h"

#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "base/strings.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "scan/run_state.h"

namespace pel::scan {

Result Run(const Options& options) { return run(options).execute(); }

Item entryItem(const catalog::Entry& entry, const std::string& path) {
  return {.ID = entry.ID,
          .Name = entry.Name,
          .Path = path,
          .Kind = entry.Kind,
          .Safety = entry.Safety,
          .IfDeleted = entry.IfDeleted,
          .Source = entry.Verified.Source};
}

Item environmentItem(envs::Assessment assessment, const std::string& path) {
  return {.ID = std::move(assessment.ID),
          .Name = std::move(assessment.Name),
          .Path = path,
          .Kind = "dependencies",
          .Safety = std::move(assessment.Safety),
          .IfDeleted = std::move(assessment.IfDeleted),
          .Source = std::move(assessment.Source),
          .Env = std::move(assessment.Info)};
}

run::run(const Options& options) : opt_(options), started_(Now()), s_([this](int64_t) { progress(); }) {
  res_.ScannedAt = started_;
  res_.Roots = opt_.Roots;
  for (const std::string& path : opt_.Skip)
    if (!path.empty()) {
      std::string key = paths::PathKey(path);
      noteKey(key);
      skip_.insert(std::move(key));
    }
}

Result run::execute() {
  const auto start = std::chrono::steady_clock::now();
  scanKnownLocations();
  scanEnvironments();
  walkRoots();
  resolvePoetryOwners();
  countSharedPackages();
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
      if (!claim(path)) continue;
      add(entryItem(entry, path));
    }
  }
}

void run::scanEnvironments() {
  for (const envs::Found& found : opt_.Envs) {
    if (!claim(found.Path)) continue;
    add(environmentItem(envs::Inspect(found.Path, found.Manager), found.Path));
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

void run::finish() {
  std::stable_sort(res_.Items.begin(), res_.Items.end(),
                   [](const Item& a, const Item& b) { return a.Bytes > b.Bytes; });
  if (const int64_t skipped = s_.skipped(); skipped > 0)
    warn(fmt::sprintf("%d folders could not be read (permission denied or in use)", skipped));
  res_.DirsScanned = s_.dirs();
}

bool run::claim(const std::string& path) {
  auto info = platform::Lstat(path);
  if (!info) return false;
  if (info->is_link) {
    warn(path + ": link or junction, not followed");
    return false;
  }
  // Items are folders: a plan refuses anything else as changed, so a file
  // at a tool's location would be listed and never cleanable.
  if (!info->IsDir()) return false;
  std::string key = paths::PathKey(path);
  noteKey(key);
  std::lock_guard lock(mu_);
  return claimed_.insert(std::move(key)).second;
}

void run::add(Item item) {
  if (auto info = platform::Lstat(item.Path)) {
    item.VolumeID = info->device;
    item.FileID = info->inode;
  }
  const Measurement m = s_.size(item.Path);
  item.Bytes = m.bytes;
  item.LastUsed = m.newest;
  item.Cleanable = catalog::MovableSafety(item.Safety) && item.Bytes > 0;
  // The stored path would hold replacement characters instead of the name's
  // bytes; a clean must never act on such a stand-in.
  if (!IsValidUtf8(item.Path)) {
    item.Cleanable = false;
    item.HeldBack = kInexactPathReason;
  }
  {
    std::lock_guard lock(mu_);
    res_.Items.push_back(std::move(item));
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
