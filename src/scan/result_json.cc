#include <nlohmann/json.hpp>

#include "base/json.h"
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
// wrong type fails the whole read, and so does a number that is not an
// integer its field can hold.
template <class T>
Status readKey(const json& j, const char* key, T& out) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return Ok();
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    const auto value = JsonInteger<T>(*it);
    if (!value) return Fail(std::string(key) + ": not an integer in range");
    out = *value;
  } else {
    out = it->get<T>();
  }
  return Ok();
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

pel::Result<envs::Info> infoFrom(const json& j) {
  envs::Info info;
  PEL_TRY(readKey(j, "manager", info.Manager));
  PEL_TRY(readKey(j, "project", info.Project));
  PEL_TRY(readKey(j, "orphaned", info.Orphaned));
  if (auto it = j.find("packages"); it != j.end() && !it->is_null()) {
    for (const json& p : *it) {
      envs::Package package;
      PEL_TRY(readKey(p, "name", package.Name));
      PEL_TRY(readKey(p, "version", package.Version));
      PEL_TRY(readKey(p, "bytes", package.Bytes));
      PEL_TRY(readKey(p, "other_envs", package.OtherEnvs));
      info.Packages.push_back(std::move(package));
    }
  }
  return info;
}

pel::Result<Item> itemFrom(const json& j) {
  Item item;
  PEL_TRY(readKey(j, "id", item.ID));
  PEL_TRY(readKey(j, "name", item.Name));
  PEL_TRY(readKey(j, "path", item.Path));
  PEL_TRY(readKey(j, "kind", item.Kind));
  PEL_TRY(readKey(j, "bytes", item.Bytes));
  PEL_TRY(readKey(j, "safety", item.Safety));
  PEL_TRY(readKey(j, "cleanable", item.Cleanable));
  PEL_TRY(readKey(j, "if_deleted", item.IfDeleted));
  PEL_TRY(readKey(j, "source", item.Source));
  PEL_ASSIGN_OR_RETURN(item.LastUsed, readTime(j, "last_used"));
  if (auto it = j.find("env"); it != j.end() && !it->is_null()) {
    PEL_ASSIGN_OR_RETURN(item.Env, infoFrom(*it));
  }
  PEL_TRY(readKey(j, "held_back", item.HeldBack));
  PEL_TRY(readKey(j, "volume_id", item.VolumeID));
  PEL_TRY(readKey(j, "file_id", item.FileID));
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
    PEL_TRY(readKey(j, "warnings", result.Warnings));
    PEL_TRY(readKey(j, "dirs_scanned", result.DirsScanned));
    PEL_TRY(readKey(j, "duration_ms", result.DurationMS));
    return result;
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace pel::scan
