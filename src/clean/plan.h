// The clean plan: the single gate between the paths a user asks to clean and
// the quarantine. It admits only what the last scan listed as cleanable,
// checks every verdict again, and refuses home folders, volume roots, the
// program's own data, synchronised folders and links. All or nothing: the
// first refused path fails the whole request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "catalog/entry.h"
#include "scan/result.h"

namespace pel::clean {

// One planned move.
struct Target {
  std::string path;           // absolute: the requested path, or a child of it
  std::string definition_id;  // the last scan's item id
  int64_t bytes = 0;          // the scan's count, or the child's fresh size
  // What moving it away frees, where some of its files also have names
  // elsewhere; nullopt when it frees Bytes.
  std::optional<int64_t> frees;
};

// The plan answer's JSON: an array of {"Path", "DefinitionID", "Bytes"}
// objects in that order ("[]" for no targets), compact, with "<", ">" and
// "&" escaped as \u003c, \u003e, \u0026.
std::string TargetsJson(const std::vector<Target>& targets);

// Turns the requested paths (in the user's order) into targets against the
// catalogue and the last scan. Reads the disk (a status per path; sizes of
// old children; environments again) and changes nothing. Either every path
// is admitted, or no target and the first refusal, which quotes the path as
// it was requested. A path is admitted only while the folder there is the
// one the scan judged (same identity, where the scan kept it) and its stored
// path names it exactly. Runs on the caller's thread; safe to call concurrently.
Result<std::vector<Target>> Plan(const std::vector<catalog::Entry>& catalog, const std::vector<std::string>& paths,
                                 TimePoint now, const scan::Report& last);

// The last scan's items a plan of these paths can use: reading the last scan
// for a plan need keep no others.
scan::ItemFilter ItemsAskedFor(const std::vector<std::string>& paths);

}  // namespace pel::clean
