#include <nlohmann/json.hpp>

#include "platform/system.h"
#include "scan/result.h"

namespace pel::scan {

namespace {

using json = nlohmann::ordered_json;

json packageJson(const envs::Package& p) {
  json j;
  j["name"] = p.Name;
  j["version"] = p.Version;
  j["bytes"] = p.Bytes;
  j["other_envs"] = p.OtherEnvs;
  return j;
}

json infoJson(const envs::Info& info) {
  json j;
  j["manager"] = info.Manager;
  if (!info.Project.empty()) j["project"] = info.Project;
  j["orphaned"] = info.Orphaned;
  if (!info.Packages.empty()) {
    json list = json::array();
    for (const auto& p : info.Packages) list.push_back(packageJson(p));
    j["packages"] = std::move(list);
  }
  return j;
}

json itemJson(const Item& item) {
  json j;
  j["id"] = item.ID;
  j["name"] = item.Name;
  j["path"] = item.Path;
  j["kind"] = item.Kind;
  j["bytes"] = item.Bytes;
  j["safety"] = item.Safety;
  j["cleanable"] = item.Cleanable;
  j["if_deleted"] = item.IfDeleted;
  if (!item.Source.empty()) j["source"] = item.Source;
  if (!IsNoTime(item.LastUsed))
    j["last_used"] = FormatWithOffset(item.LastUsed, platform::LocalUtcOffsetSeconds(item.LastUsed));
  if (item.Env) j["env"] = infoJson(*item.Env);
  if (!item.HeldBack.empty()) j["held_back"] = item.HeldBack;
  if (item.FileID != 0) {
    j["volume_id"] = item.VolumeID;
    j["file_id"] = item.FileID;
  }
  return j;
}

// Reading: every key is optional and unknown keys are ignored; a key of the
// wrong type fails the whole read.
template <class T>
void readKey(const json& j, const char* key, T& out) {
  if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<T>();
}

pel::Result<TimePoint> readTime(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return kNoTime;
  const std::string text = it->get<std::string>();
  if (text == kZeroTimeText) return kNoTime;
  auto t = ParseRfc3339(text);
  if (!t) return Wrap(key, t.error());
  return *t;
}

envs::Info infoFrom(const json& j) {
  envs::Info info;
  readKey(j, "manager", info.Manager);
  readKey(j, "project", info.Project);
  readKey(j, "orphaned", info.Orphaned);
  if (auto it = j.find("packages"); it != j.end() && !it->is_null()) {
    for (const json& p : *it) {
      envs::Package package;
      readKey(p, "name", package.Name);
      readKey(p, "version", package.Version);
      readKey(p, "bytes", package.Bytes);
      readKey(p, "other_envs", package.OtherEnvs);
      info.Packages.push_back(std::move(package));
    }
  }
  return info;
}

pel::Result<Item> itemFrom(const json& j) {
  Item item;
  readKey(j, "id", item.ID);
  readKey(j, "name", item.Name);
  readKey(j, "path", item.Path);
  readKey(j, "kind", item.Kind);
  readKey(j, "bytes", item.Bytes);
  readKey(j, "safety", item.Safety);
  readKey(j, "cleanable", item.Cleanable);
  readKey(j, "if_deleted", item.IfDeleted);
  readKey(j, "source", item.Source);
  PEL_ASSIGN_OR_RETURN(item.LastUsed, readTime(j, "last_used"));
  if (auto it = j.find("env"); it != j.end() && !it->is_null()) item.Env = infoFrom(*it);
  readKey(j, "held_back", item.HeldBack);
  readKey(j, "volume_id", item.VolumeID);
  readKey(j, "file_id", item.FileID);
  return item;
}

}  // namespace

std::string ToJson(const Result& result, bool indent) {
  json j;
  j["scanned_at"] = IsNoTime(result.ScannedAt) ? kZeroTimeText : FormatUtc(result.ScannedAt);
  j["roots"] = result.Roots ? json(*result.Roots) : json(nullptr);
  json items = json::array();
  for (const Item& item : result.Items) items.push_back(itemJson(item));
  j["items"] = std::move(items);
  if (!result.Warnings.empty()) j["warnings"] = result.Warnings;
  j["dirs_scanned"] = result.DirsScanned;
  j["duration_ms"] = result.DurationMS;
  // Names that are not valid UTF-8 cannot be written as JSON text; they are
  // replaced (U+FFFD) so the file always reads back.
  return j.dump(indent ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

pel::Result<scan::Result> FromJson(const std::string& text) {
  try {
    const json j = json::parse(text);
    if (!j.is_object()) return Fail("not a JSON object");
    scan::Result result;
    PEL_ASSIGN_OR_RETURN(result.ScannedAt, readTime(j, "scanned_at"));
    if (auto it = j.find("roots"); it != j.end() && !it->is_null()) result.Roots = it->get<std::vector<std::string>>();
    if (auto it = j.find("items"); it != j.end() && !it->is_null()) {
      for (const json& item : *it) {
        PEL_ASSIGN_OR_RETURN(Item parsed, itemFrom(item));
        result.Items.push_back(std::move(parsed));
      }
    }
    readKey(j, "warnings", result.Warnings);
    readKey(j, "dirs_scanned", result.DirsScanned);
    readKey(j, "duration_ms", result.DurationMS);
    return result;
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace pel::scan
