/*
 * Implements the local API's handlers. Each one decodes the JSON body, checks the request against
 * the session's state, calls the session, the quarantine store or the desktop callbacks on
 * UiServer, and writes an Answer with a status and a JSON, text or empty body. Plan, clean and
 * delete share Planned, which refuses while a scan runs. Reveal, ignore and open accept only paths
 * or links that the last scan found, so the page cannot name arbitrary ones.
 */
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

namespace pel::server::api {

namespace {

// `readJSON`: the decoded value, or a 400 answer with the decoder's error.
template <class T>
bool ReadJson(Answer& w, Result<T> decoded, T& out) {
  if (!decoded) {
    WriteError(w, 400, decoded.error().message);
    return false;
  }
  out = std::move(*decoded);
  return true;
}

// `busy`: refuses while a scan runs, since plans and moves read and change
// the last scan that the scan is about to replace.
bool Busy(UiServer& s, Answer& w) {
  if (!s.CurrentScan().scanning) return false;
  WriteError(w, 409, "wait for the scan to finish");
  return true;
}

std::string CleanResultJson(const app::CleanResult& result) {
  std::string text;
  JsonWriter out(text, -1, JsonMarkup::Escaped);
  out.BeginObject();
  out.Key("moved");
  out.BeginArray();
  for (const quarantine::Manifest& m : result.moved) out.Encoded(quarantine::ManifestJson(m, false));
  out.EndArray();
  out.Key("failed");
  out.BeginArray();
  for (const std::string& failure : result.failed) out.String(failure);
  out.EndArray();
  out.Key("bytes");
  out.Int(result.bytes);
  out.EndObject();
  return text;
}

// The shared first steps of plan, clean and delete: the targets, or false
// after an answer was written.
bool Planned(UiServer& s, std::string_view body, Answer& w, std::vector<clean::Target>& targets) {
  std::vector<std::string> paths;
  // The body is decoded before the scan is checked. A malformed body therefore gets a 400 even
  // during a scan, and only a well-formed one gets the 409.
  if (!ReadJson(w, ReadStringList(body, "paths"), paths) || Busy(s, w)) return false;
  auto plan = s.Session().Plan(paths);
  if (!plan) {
    WriteError(w, 400, plan.error().message);
    return false;
  }
  targets = std::move(*plan);
  return true;
}

// The last scan's items; none when there is no readable last scan.
std::vector<scan::Item> LastItems(const app::Session& s) {
  // A failed read of the last scan and a missing last scan both give no items, so Reveal, Ignore
  // and Open then refuse every path or link.
  auto last = s.LastScan();
  if (!last || !last->found) return {};
  return std::move(last->result.items);
}

}  // namespace

std::string ManifestsJson(const std::vector<quarantine::Manifest>& manifests,
                          const std::vector<catalog::Entry>& entries) {
  std::string text;
  JsonWriter out(text);
  out.BeginArray();
  for (const quarantine::Manifest& m : manifests) {
    // A manifest whose definition id matches no catalogue entry still gets a name: the id itself.
    const auto entry = std::ranges::find(entries, m.definition_id, &catalog::Entry::id);
    std::string record = quarantine::ManifestJson(m, false);
    record.pop_back();  // the closing brace: the entry's name goes in before it
    record += ",\"name\":";
    JsonWriter(record).String(entry == entries.end() ? std::string_view(m.definition_id)
                                                     : std::string_view(entry->name));
    record += '}';
    out.Encoded(record);
  }
  out.EndArray();
  return text;
}

const char* FullPathExample(paths::PathStyle style) {
  return style == paths::PathStyle::Windows ? "D:\\" : "/home/me/code";
}

void StartScan(UiServer& s, std::string_view body, Answer& w) {
  std::vector<std::string> roots;
  if (!ReadJson(w, ReadStringList(body, "roots"), roots)) return;
  // Every root is checked before any scan starts, so one relative root refuses the whole request
  // and nothing is scanned.
  for (const std::string& root : roots) {
    if (!paths::IsAbs(root)) {
      WriteError(w, 400, root + ": use a full path, like " + FullPathExample(paths::kNativeStyle));
      return;
    }
  }
  // Unlike plan and clean, this does not call Busy; UiServer::StartScan reports a running scan by
  // returning false.
  if (!s.StartScan(std::move(roots))) {
    WriteError(w, 409, "a scan is already running");
    return;
  }
  WriteEmpty(w, 202);
}

void Plan(UiServer& s, std::string_view body, Answer& w) {
  std::vector<clean::Target> targets;
  if (!Planned(s, body, w, targets)) return;
  WriteJson(w, clean::TargetsJson(targets));
}

void Clean(UiServer& s, std::string_view body, Answer& w) {
  std::vector<clean::Target> targets;
  if (!Planned(s, body, w, targets)) return;
  const app::CleanResult result = s.Session().Clean(targets);
  WriteJson(w, CleanResultJson(result));
}

void Del(UiServer& s, std::string_view body, Answer& w) {
  std::vector<clean::Target> targets;
  if (!Planned(s, body, w, targets)) return;
  app::Session::DeleteOutcome outcome = s.Session().DeleteTargets(targets);
  // A deletion error does not change the status. The answer stays 200, and the message is added to
  // the failed list next to whatever was moved.
  if (outcome.error)
    outcome.result.failed.push_back("some items are still in quarantine and can be deleted there: " +
                                    outcome.error->message);
  WriteJson(w, CleanResultJson(outcome.result));
}

void Restore(UiServer& s, std::string_view body, Answer& w) {
  std::vector<std::string> ids;
  if (!ReadJson(w, ReadStringList(body, "ids"), ids)) return;
  std::vector<std::string> failures;
  // Any failed restore turns the whole answer into a 409 with one message per line. The restored
  // count is written only when no restore failed, and it is ids.size().
  for (const auto& restored : s.Session().Store().Restore(ids))
    if (!restored) failures.push_back(restored.error().message);
  if (!failures.empty()) {
    WriteError(w, 409, Join(failures, "\n"));
    return;
  }
  std::string text;
  JsonWriter out(text);
  out.BeginObject();
  out.Key("restored");
  out.Uint(ids.size());
  out.EndObject();
  WriteJson(w, std::move(text));
}

void Purge(UiServer& s, Answer& w) {
  // Passes a zero duration. On any error the answer is a 500 with no counts.
  const quarantine::PurgeResult purged = s.Session().Store().Purge(std::chrono::nanoseconds(0));
  if (purged.error) {
    WriteError(w, 500, purged.error->message);
    return;
  }
  std::string text;
  JsonWriter out(text);
  out.BeginObject();
  out.Key("purged");
  out.Int(purged.count);
  out.Key("bytes");
  out.Int(purged.bytes);
  out.EndObject();
  WriteJson(w, std::move(text));
}

void Reveal(UiServer& s, std::string_view body, Answer& w) {
  std::string path;
  if (!ReadJson(w, ReadString(body, "path"), path)) return;
  // Compares the path exactly, byte for byte. Ignore instead compares the PathKey forms.
  for (const scan::Item& item : LastItems(s.Session())) {
    if (item.path != path) continue;
    s.Outside().reveal(item.path);
    WriteEmpty(w, 204);
    return;
  }
  WriteError(w, 404, "not in the last scan");
}

void WriteIgnoreMembers(JsonWriter& out) {
  std::string file;
  size_t patterns = 0;
  if (auto found = app::IgnoreFilePath()) {
    file = std::move(*found);
    auto home = paths::HomeDir();
    // With no home directory, an empty string is passed as the home. When no ignore file path is
    // found, the members report an empty file name and zero patterns.
    patterns = app::ReadIgnoreFile(file, home ? *home : std::string()).patterns.size();
  }
  out.Key("ignore_file");
  out.String(file);
  out.Key("ignore_patterns");
  out.Uint(patterns);
}

void Ignore(UiServer& s, std::string_view body, Answer& w) {
  std::string path;
  if (!ReadJson(w, ReadString(body, "path"), path)) return;
  // Only what the user was shown, written as the scan found it: the page
  // cannot add arbitrary lines.
  std::string folder;
  // The first item whose PathKey matches wins. The path is appended as the scan wrote it, not as
  // the request spelled it.
  for (const scan::Item& item : LastItems(s.Session()))
    if (folder.empty() && paths::PathKey(item.path) == paths::PathKey(path)) folder = item.path;
  if (folder.empty()) {
    WriteError(w, 404, "not in the last scan");
    return;
  }
  auto file = app::IgnoreFilePath();
  if (!file) {
    WriteError(w, 500, file.error().message);
    return;
  }
  if (Status added = app::AppendIgnore(*file, folder); !added) {
    WriteError(w, 500, added.error().message);
    return;
  }
  std::string text;
  JsonWriter out(text, -1, JsonMarkup::Escaped);
  out.BeginObject();
  WriteIgnoreMembers(out);
  out.EndObject();
  WriteJson(w, std::move(text));
}

void Open(UiServer& s, std::string_view body, Answer& w) {
  std::string url;
  if (!ReadJson(w, ReadString(body, "url"), url)) return;
  bool known = url == envs::kUvCacheDocs;
  if (!known && !url.empty())
    for (const scan::Item& item : LastItems(s.Session())) known = known || item.source == url;
  if (!known || !StartsWith(url, "https://")) {
    WriteError(w, 400, "not a known source link");
    return;
  }
  s.Outside().open_browser(url);
  WriteEmpty(w, 204);
}

}  // namespace pel::server::api
