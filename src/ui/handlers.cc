/*
 * Handles the page's API requests: each reads its JSON body through ReadStringList or ReadString,
 * answers 400 on a decoding error, calls the session or its quarantine store, and fills the Answer
 * with a status and JSON text. Plan, clean and delete share planned, which reads "paths", refuses
 * with 409 while a scan runs and asks the session for targets. Reveal, ignore and open act only on
 * a path or link found in the last scan's items. JSON answers are assembled as strings, with
 * library dumps passed through EscapeJsonMarkup.
 */
#include "ui/handlers.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "app/ignore.h"
#include "base/strings.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "scan/duplicates.h"
#include "scan/sizer.h"
#include "ui/request_json.h"

namespace pel::ui::api {

namespace {

using json = nlohmann::ordered_json;

// `readJSON`: the decoded value, or a 400 answer with the decoder's error.
template <class T>
bool readJSON(Answer& w, Result<T> decoded, T& out) {
  // On failure the decoder's message becomes the 400 body and out is left untouched.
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
  // Each manifest is already JSON text, so the list is joined by hand; a size above 1 means an
  // element is in, so a comma goes first.
  std::string moved = "[";
  for (const quarantine::Manifest& m : result.Moved) {
    if (moved.size() > 1) moved += ',';
    moved += quarantine::ManifestJson(m, false);
  }
  moved += ']';
  // failed is dumped with invalid UTF-8 replaced instead of throwing, then escaped before being
  // spliced in.
  json failed = result.Failed;
  return "{\"moved\":" + moved +
         ",\"failed\":" + EscapeJsonMarkup(failed.dump(-1, ' ', false, json::error_handler_t::replace)) +
         ",\"bytes\":" + std::to_string(result.Bytes) + "}";
}

// The shared first steps of plan, clean and delete: the targets, or false
// after an answer was written.
bool planned(uiServer& s, std::string_view body, Answer& w, std::vector<clean::Target>& targets) {
  std::vector<std::string> paths;
  // The body is decoded before busy is checked, so a malformed body gets 400 even during a scan.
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
  // A failed read and a read that found no scan both give an empty list, so reveal and ignore
  // answer 404.
  if (!last || !last->found) return {};
  return std::move(last->result.Items);
}

}  // namespace

std::string manifestsJson(const std::vector<quarantine::Manifest>& manifests,
                          const std::vector<catalog::Entry>& entries) {
  std::string text = "[";
  for (const quarantine::Manifest& m : manifests) {
    if (text.size() > 1) text += ',';
    // The name comes from the catalog entry whose ID matches the manifest's DefinitionID; with no
    // match the ID itself is shown.
    const auto entry = std::ranges::find(entries, m.DefinitionID, &catalog::Entry::ID);
    const json name = entry == entries.end() ? m.DefinitionID : entry->Name;
    std::string record = quarantine::ManifestJson(m, false);
    record.pop_back();  // the closing brace: the name goes in before it
    text += record + ",\"name\":" + EscapeJsonMarkup(name.dump(-1, ' ', false, json::error_handler_t::replace)) + "}";
  }
  return text + "]";
}

const char* fullPathExample(paths::PathStyle style) {
  return style == paths::PathStyle::Windows ? "D:\\" : "/home/me/code";
}

void startScan(uiServer& s, std::string_view body, Answer& w) {
  std::vector<std::string> roots;
  if (!readJSON(w, ReadStringList(body, "roots"), roots)) return;
  for (const std::string& root : roots) {
    // Every root is checked before the scan starts, so one relative root rejects the whole
    // request.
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
  // The moved manifests are recorded as cleaned before answering; markCleaned discards that call's
  // result.
  markCleaned(s.s(), result.Moved);
  writeJSON(w, cleanResultJson(result));
}

void del(uiServer& s, std::string_view body, Answer& w) {
  std::vector<clean::Target> targets;
  if (!planned(s, body, w, targets)) return;
  app::session::deleteOutcome outcome = s.s().deleteTargets(targets);
  markCleaned(s.s(), outcome.result.Moved);
  // A delete error does not fail the request: its message joins the per-item failures, and the
  // moved items are still reported.
  if (outcome.error)
    outcome.result.Failed.push_back("some items are still in quarantine and can be deleted there: " +
                                    outcome.error->message);
  writeJSON(w, cleanResultJson(outcome.result));
}

// The status of markCleaned is dropped, so the answer never depends on it.
void markCleaned(const app::session& s, const std::vector<quarantine::Manifest>& moved) { (void)s.markCleaned(moved); }

void restore(uiServer& s, std::string_view body, Answer& w) {
  std::vector<std::string> ids;
  if (!readJSON(w, ReadStringList(body, "ids"), ids)) return;
  std::vector<std::string> failures;
  // Every id is attempted; all failure messages are joined into one 409, and on success the count
  // is the number of ids requested.
  for (const auto& restored : s.s().store().Restore(ids))
    if (!restored) failures.push_back(restored.error().message);
  if (!failures.empty()) {
    writeError(w, 409, Join(failures, "\n"));
    return;
  }
  writeJSON(w, "{\"restored\":" + std::to_string(ids.size()) + "}");
}

void purge(uiServer& s, Answer& w) {
  const quarantine::PurgeResult purged = s.s().store().Purge(std::chrono::nanoseconds(0));
  if (purged.error) {
    writeError(w, 500, purged.error->message);
    return;
  }
  writeJSON(w, "{\"purged\":" + std::to_string(purged.Count) + ",\"bytes\":" + std::to_string(purged.Bytes) + "}");
}

void reveal(uiServer& s, std::string_view body, Answer& w) {
  std::string path;
  if (!readJSON(w, ReadString(body, "path"), path)) return;
  // The path must match an item's path exactly; anything not shown in the last scan is never
  // revealed.
  for (const scan::Item& item : lastItems(s.s())) {
    if (item.Path != path) continue;
    s.surroundings().reveal(item.Path);
    writeEmpty(w, 204);
    return;
  }
  writeError(w, 404, "not in the last scan");
}

std::string ignoreMembers() {
  json members;
  std::string file;
  size_t patterns = 0;
  // With no ignore-file path, file stays empty and the count is 0; without a home dir, an empty
  // string is passed to the reader.
  if (auto found = app::IgnoreFilePath()) {
    file = std::move(*found);
    auto home = paths::HomeDir();
    patterns = app::ReadIgnoreFile(file, home ? *home : std::string()).Patterns.size();
  }
  members["ignore_file"] = file;
  members["ignore_patterns"] = patterns;
  const std::string text = EscapeJsonMarkup(members.dump(-1, ' ', false, json::error_handler_t::replace));
  // The dump is an object; dropping its braces leaves bare members for the caller to wrap, as
  // ignore does with "{" and "}".
  return text.substr(1, text.size() - 2);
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
  writeJSON(w, "{" + ignoreMembers() + "}");
}

void open(uiServer& s, std::string_view body, Answer& w) {
  std::string url;
  if (!readJSON(w, ReadString(body, "url"), url)) return;
  // Only the fixed uv cache docs link or the Source of a last-scan item counts; an empty url is
  // never matched against items.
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
