// The local API's handlers. Each reads what it needs of the request body,
// works through the session, and writes its answer; none keeps anything
// between requests. Safe to run concurrently on any threads: the only
// shared state is the server's, behind its lock.
#pragma once

#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "catalog/entry.h"
#include "paths/paths.h"
#include "quarantine/store.h"
#include "server/answer.h"
#include "server/server.h"

namespace pel::server::api {

// GET /api/state: scan progress, drives, quarantine, home, last scan, growth;
// tagged, and 304 without a body when if_none_match is the current tag.
void State(UiServer& s, std::string_view if_none_match, Answer& w);
// POST /api/scan {roots}: 202 and a scan in the background.
void StartScan(UiServer& s, std::string_view body, Answer& w);
// POST /api/plan, /api/clean, /api/delete {paths}.
void Plan(UiServer& s, std::string_view body, Answer& w);
void Clean(UiServer& s, std::string_view body, Answer& w);
void Del(UiServer& s, std::string_view body, Answer& w);
// POST /api/restore {ids}.
void Restore(UiServer& s, std::string_view body, Answer& w);
// POST /api/purge: everything in quarantine, whatever its age.
void Purge(UiServer& s, Answer& w);
// POST /api/reveal {path}: shows an item of the last scan in the file manager.
void Reveal(UiServer& s, std::string_view body, Answer& w);
// POST /api/ignore {path}: appends an item of the last scan to the ignore
// file, so later scans leave that folder alone; answers the file's path and
// its number of patterns, as the state does.
void Ignore(UiServer& s, std::string_view body, Answer& w);
// The state's "ignore_file" and "ignore_patterns" members, into an open
// object.
void WriteIgnoreMembers(JsonWriter& out);
// POST /api/open {url}: opens a source link the program knows.
void Open(UiServer& s, std::string_view body, Answer& w);

// The full path a refusal of a relative scan root gives as its example, in
// the path style of the platform the program runs on.
const char* FullPathExample(paths::PathStyle style);

// A JSON array of compact manifests, each with the `name` of its catalogue
// entry among `entries` (its definition id when none has that id).
std::string ManifestsJson(const std::vector<quarantine::Manifest>& manifests,
                          const std::vector<catalog::Entry>& entries);

}  // namespace pel::server::api
