#include "server/handlers.h"

#include <algorithm>
#include <unordered_set>

#include "app/ignore.h"
#include "base/strings.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "scan/duplicates.h"
#include "scan/sizer.h"
#include "server/request_json.h"

namespace pel::ui::api {

namespace {

// `readJSON`: the decoded value, or a 400 answer with the decoder's error.
template <class T>
bool readJSON(Answer& w, Result<T> decoded, T& out) {
  if (!decoded) {
    writeError(w, 400, decoded.error().message);
    return false;
  }
  out = std::move(*decoded);
  return true;
}

// `busy`: refuses while a scan runs, since plans and moves read and change
// the last scan that the scan is about to replace.
bool busy(uiServer& s, Answer& w) {
  if (!s.scanState().scanning) return false;
  writeError(w, 409, "wait for the scan to finish");
  return true;
}

std::string cleanResultJson(const app::cleanResult& result) {
  std::string text;
  JsonWriter out(text, -1, JsonMarkup::Escaped);
  out.BeginObject();
  out.Key("moved");
  out.BeginArray();
  for (const quarantine::Manifest& m : result.Moved) out.Encoded(quarantine::ManifestJson(m, false));
  out.EndArray();
  out.Key("failed");
  out.BeginArray();
  for (const std::string& failure : result.Failed) out.String(failure);
  out.EndArray();
  out.Key("bytes");
  out.Int(result.Bytes);
  out.EndObject();
  return text;
}

// The shared first steps of plan, clean and delete: the targets, or false
// after an answer was written.
bool planned(uiServer& s, std::string_view body, Answer& w, std::vector<clean::Target>& targets) {
  std::vector<std::string> paths;
  if (!readJSON(w, ReadStringList(body, "paths"), paths) || busy(s, w)) return false;
  auto plan = s.s().plan(paths);
  if (!plan) {
    writeError(w, 400, plan.error().message);
    return false;
  }
  targets = std::move(*plan);
  return true;
}

// The last scan's items; none when there is no readable last scan.
std::vector<scan::Item> lastItems(const app::session& s) {
  auto last = s.lastScan();
  if (!last || !last->found) return {};
  return std::move(last->result.Items);
}

}  // namespace

std::string manifestsJson(const std::vector<quarantine::Manifest>& manifests,
                          const std::vector<catalog::Entry>& entries) {
  std::string text;
  JsonWriter out(text);
  out.BeginArray();
  for (const quarantine::Manifest& m : manifests) {
    const auto entry = std::ranges::find(entries, m.DefinitionID, &catalog::Entry::ID);
    std::string record = quarantine::ManifestJson(m, false);
    record.pop_back();  // the closing brace: the entry's name goes in before it
    record += ",\"name\":";
    JsonWriter(record).String(entry == entries.end() ? std::string_view(m.DefinitionID) : std::string_view(entry->Name));
    record += '}';
    out.Encoded(record);
  }
  out.EndArray();
  return text;
}

const char* fullPathExample(paths::PathStyle style) {
  return style == paths::PathStyle::Windows ? "D:\\" : "/home/me/code";
}

void startScan(uiServer& s, std::string_view body, Answer& w) {
  std::vector<std::string> roots;
  if (!readJSON(w, ReadStringList(body, "roots"), roots)) return;
  for (const std::string& root : roots) {
    if (!paths::IsAbs(root)) {
      writeError(w, 400, root + ": use a full path, like " + fullPathExample(paths::kNativeStyle));
      return;
    }
  }
  if (!s.startScan(std::move(roots))) {
    writeError(w, 409, "a scan is already running");
    return;
  }
  writeEmpty(w, 202);
}

void plan(uiServer& s, std::string_view body, Answer& w) {
  std::vector<clean::Target> targets;
  if (!planned(s, body, w, targets)) return;
  writeJSON(w, clean::TargetsJson(targets));
}

void clean(uiServer& s, std::string_view body, Answer& w) {
  std::vector<clean::Target> targets;
  if (!planned(s, body, w, targets)) return;
  const app::cleanResult result = s.s().clean(targets);
  writeJSON(w, cleanResultJson(result));
}

void del(uiServer& s, std::string_view body, Answer& w) {
  std::vector<clean::Target> targets;
  if (!planned(s, body, w, targets)) return;
  app::session::deleteOutcome outcome = s.s().deleteTargets(targets);
  if (outcome.error)
    outcome.result.Failed.push_back("some items are still in quarantine and can be deleted there: " +
                                    outcome.error->message);
  writeJSON(w, cleanResultJson(outcome.result));
}

void restore(uiServer& s, std::string_view body, Answer& w) {
  std::vector<std::string> ids;
  if (!readJSON(w, ReadStringList(body, "ids"), ids)) return;
  std::vector<std::string> failures;
  for (const auto& restored : s.s().store().Restore(ids))
    if (!restored) failures.push_back(restored.error().message);
  if (!failures.empty()) {
    writeError(w, 409, Join(failures, "\n"));
    return;
  }
  std::string text;
  JsonWriter out(text);
  out.BeginObject();
  out.Key("restored");
  out.Uint(ids.size());
  out.EndObject();
  writeJSON(w, std::move(text));
}

void purge(uiServer& s, Answer& w) {
  const quarantine::PurgeResult purged = s.s().store().Purge(std::chrono::nanoseconds(0));
  if (purged.error) {
    writeError(w, 500, purged.error->message);
    return;
  }
  std::string text;
  JsonWriter out(text);
  out.BeginObject();
  out.Key("purged");
  out.Int(purged.Count);
  out.Key("bytes");
  out.Int(purged.Bytes);
  out.EndObject();
  writeJSON(w, std::move(text));
}

void reveal(uiServer& s, std::string_view body, Answer& w) {
  std::string path;
  if (!readJSON(w, ReadString(body, "path"), path)) return;
  for (const scan::Item& item : lastItems(s.s())) {
    if (item.Path != path) continue;
    s.surroundings().reveal(item.Path);
    writeEmpty(w, 204);
    return;
  }
  writeError(w, 404, "not in the last scan");
}

void writeIgnoreMembers(JsonWriter& out) {
  std::string file;
  size_t patterns = 0;
  if (auto found = app::IgnoreFilePath()) {
    file = std::move(*found);
    auto home = paths::HomeDir();
    patterns = app::ReadIgnoreFile(file, home ? *home : std::string()).Patterns.size();
  }
  out.Key("ignore_file");
  out.String(file);
  out.Key("ignore_patterns");
  out.Uint(patterns);
}

void ignore(uiServer& s, std::string_view body, Answer& w) {
  std::string path;
  if (!readJSON(w, ReadString(body, "path"), path)) return;
  // Only what the user was shown, written as the scan found it: the page
  // cannot add arbitrary lines.
  std::string folder;
  for (const scan::Item& item : lastItems(s.s()))
    if (folder.empty() && paths::PathKey(item.Path) == paths::PathKey(path)) folder = item.Path;
  if (folder.empty()) {
    writeError(w, 404, "not in the last scan");
    return;
  }
  auto file = app::IgnoreFilePath();
  if (!file) {
    writeError(w, 500, file.error().message);
    return;
  }
  if (Status added = app::AppendIgnore(*file, folder); !added) {
    writeError(w, 500, added.error().message);
    return;
  }
  std::string text;
  JsonWriter out(text, -1, JsonMarkup::Escaped);
  out.BeginObject();
  writeIgnoreMembers(out);
  out.EndObject();
  writeJSON(w, std::move(text));
}

void open(uiServer& s, std::string_view body, Answer& w) {
  std::string url;
  if (!readJSON(w, ReadString(body, "url"), url)) return;
  bool known = url == envs::kUvCacheDocs;
  if (!known && !url.empty())
    for (const scan::Item& item : lastItems(s.s())) known = known || item.Source == url;
  if (!known || !StartsWith(url, "https://")) {
    writeError(w, 400, "not a known source link");
    return;
  }
  s.surroundings().openBrowser(url);
  writeEmpty(w, 204);
}

}  // namespace pel::ui::api
