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

namespace pel::ui::api {

// GET /api/state: scan progress, drives, quarantine, home, last scan, growth.
void state(uiServer& s, Answer& w);
// POST /api/scan {roots}: 202 and a scan in the background.
void startScan(uiServer& s, std::string_view body, Answer& w);
// POST /api/plan, /api/clean, /api/delete {paths}.
void plan(uiServer& s, std::string_view body, Answer& w);
void clean(uiServer& s, std::string_view body, Answer& w);
void del(uiServer& s, std::string_view body, Answer& w);
// POST /api/restore {ids}.
void restore(uiServer& s, std::string_view body, Answer& w);
// POST /api/purge: everything in quarantine, whatever its age.
void purge(uiServer& s, Answer& w);
// POST /api/reveal {path}: shows an item of the last scan in the file manager.
void reveal(uiServer& s, std::string_view body, Answer& w);
// POST /api/ignore {path}: appends an item of the last scan to the ignore
// file, so later scans leave that folder alone; answers the file's path and
// its number of patterns, as the state does.
void ignore(uiServer& s, std::string_view body, Answer& w);
// The state's "ignore_file" and "ignore_patterns" members, into an open
// object.
void writeIgnoreMembers(JsonWriter& out);
// POST /api/open {url}: opens a source link the program knows.
void open(uiServer& s, std::string_view body, Answer& w);

// The full path a refusal of a relative scan root gives as its example, in
// the path style of the platform the program runs on.
const char* fullPathExample(paths::PathStyle style);

// A JSON array of compact manifests, each with the `name` of its catalogue
// entry among `entries` (its definition id when none has that id).
std::string manifestsJson(const std::vector<quarantine::Manifest>& manifests,
                          const std::vector<catalog::Entry>& entries);

}  // namespace pel::ui::api
