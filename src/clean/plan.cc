#include "clean/plan.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/json_writer.h"
#include "base/strings.h"
#include "clean/rules.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "scan/run.h"

namespace pel::clean {

namespace {

// The replacement character: what a name that is not valid UTF-8 turns into
// when a scan is stored.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// True when what lies at the item's path now is not the folder the scan
// judged: no longer a folder, or another file-system object than the one
// seen. A last scan written before identities were kept cannot prove that a
// path holding the replacement character names the scanned folder.
bool ChangedSinceScan(const scan::Item& item, const platform::FileInfo& now) {
  if (!now.IsDir()) return true;
  if (item.file_id == 0) return item.path.find(kReplacementChar) != std::string::npos;
  return now.device != item.volume_id || now.inode != item.file_id;
}

// The last scan's items by path key. Two items share a key only when a name
// that is not valid UTF-8 was stored with replacement characters beside a
// name that really holds them; the exactly stored one is the one a request
// can mean.
std::unordered_map<std::string, const scan::Item*> ItemsByKey(const scan::Report& last) {
  std::unordered_map<std::string, const scan::Item*> items;
  items.reserve(last.items.size());
  for (const scan::Item& it : last.items) {
    const scan::Item*& slot = items[paths::PathKey(it.path)];
    if (slot == nullptr || !slot->held_back.empty()) slot = &it;
  }
  return items;
}

TimePoint CutoffFor(TimePoint now, int64_t days) {
  // Times reach back only to 1677; 100,000 days before now lies after that,
  // and no change on disk is older than such a cutoff.
  if (days > 100'000) return kNoTime;
  return now - std::chrono::hours(24 * days);
}

}  // namespace

std::string TargetsJson(const std::vector<Target>& targets) {
  std::string text;
  JsonWriter w(text, -1, JsonMarkup::Escaped);
  w.BeginArray();
  for (const Target& t : targets) {
    w.BeginObject();
    w.Key("Path");
    w.String(t.path);
    w.Key("DefinitionID");
    w.String(t.definition_id);
    w.Key("Bytes");
    w.Int(t.bytes);
    if (t.frees) {
      w.Key("Frees");
      w.Int(*t.frees);
    }
    w.EndObject();
  }
  w.EndArray();
  return text;
}

Result<std::vector<Target>> Plan(const std::vector<catalog::Entry>& catalog, const std::vector<std::string>& paths,
                                 TimePoint now, const scan::Report& last) {
  std::map<std::string, const catalog::Entry*> entries;
  for (const catalog::Entry& e : catalog) entries.insert_or_assign(e.id, &e);
  const std::unordered_map<std::string, const scan::Item*> items = ItemsByKey(last);

  std::vector<Target> targets;
  for (const std::string& p : paths) {
    PEL_ASSIGN_OR_RETURN(const std::string abs, paths::Absolute(p));
    const auto found = items.find(paths::PathKey(abs));
    if (found == items.end()) return Fail(p + ": not in the last scan; run `pellarund scan` and use a path it lists");
    const scan::Item& item = *found->second;
    const auto entry_it = entries.find(item.id);
    const catalog::Entry* entry = entry_it == entries.end() ? nullptr : entry_it->second;

    if (!item.held_back.empty()) return Fail(p + ": " + item.held_back);
    if (!item.cleanable || (entry && !catalog::MovableSafety(entry->safety)))
      return Fail(p + ": " + item.safety + ", never cleaned");
    // A marker put down since the scan counts as much as one it saw.
    if (scan::KeptByMarkerAbove(abs)) return Fail(p + ": " + scan::kKeptReason);
    if (item.env) {
      const envs::Assessment now_verdict = envs::Inspect(abs, item.env->manager);
      if (!catalog::MovableSafety(now_verdict.safety))
        return Fail(p + ": now " + now_verdict.safety + " (" + now_verdict.if_deleted + ")");
    }
    if (IsProtected(abs))
      return Fail(p + ": refusing to move a home folder, drive root, or anything holding Pellarund's data");
    if (const std::string synced = SyncedFolder(abs); !synced.empty())
      return Fail(p + ": inside the synced folder " + synced + "; moving it would delete it on every synced device");
    PEL_ASSIGN_OR_RETURN(const platform::FileInfo info, platform::Lstat(abs));
    if (info.is_link) return Fail(p + ": link or junction, not followed");
    if (ChangedSinceScan(item, info)) return Fail(p + ": changed since the last scan; run `pellarund scan` again");

    if (entry && entry->clean_older_than_days > 0) {
      PEL_ASSIGN_OR_RETURN(std::vector<Target> old,
                           OldChildren(abs, item.id, CutoffFor(now, entry->clean_older_than_days)));
      targets.insert(targets.end(), old.begin(), old.end());
    } else {
      Target t{abs, item.id, item.bytes, std::nullopt};
      if (item.frees && *item.frees != item.bytes) t.frees = item.frees;
      targets.push_back(std::move(t));
    }
  }
  return targets;
}

scan::ItemFilter ItemsAskedFor(const std::vector<std::string>& paths) {
  std::unordered_set<std::string> keys;
  // A path that cannot be made absolute matches nothing; the plan refuses it.
  for (const std::string& p : paths)
    if (auto abs = paths::Absolute(p)) keys.insert(paths::PathKey(*abs));
  return [keys = std::move(keys)](const scan::Item& item) { return keys.contains(paths::PathKey(item.path)); };
}

}  // namespace pel::clean
