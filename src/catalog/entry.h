// One catalogue entry: a kind of folder some outside tool keeps, where it
// lies, and whether it may be moved.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths/paths.h"

namespace pel::catalog {

// Folders found while walking project trees instead of fixed locations.
struct Pattern {
  std::string dir_name;               // compared without regard to case
  std::vector<std::string> siblings;  // any one must stand beside it; empty = no condition
};

struct Verified {
  std::string by;
  std::string on;
  std::string version;
  std::string source;  // documentation address behind the verdict
};

struct Entry {
  std::string id;
  std::string name;
  std::map<std::string, std::vector<std::string>> paths;  // OS key -> templates
  std::optional<catalog::Pattern> pattern;
  std::string env_override;
  std::string kind;
  std::string safety;
  std::string if_deleted;
  bool dedupe = false;
  int64_t clean_older_than_days = 0;
  catalog::Verified verified;
  std::string tool;  // filled from the file's tool, never read from an entry
  std::string file;  // the file it came from: a built-in file's name, a user file's path
  bool user_file = false;

  // This entry's locations on this machine, in catalogue order (the
  // override variable's absolute path alone, when set).
  std::vector<std::string> ResolvedPaths() const;
};

// True for the two verdicts under which an item may ever be moved.
inline bool MovableSafety(const std::string& safety) { return safety == "regenerable" || safety == "redownloadable"; }

// The closed vocabularies of the definition files.
inline constexpr std::array<std::string_view, 9> kKinds = {
    "model", "cache", "dependencies", "build-output", "logs", "session-history", "virtual-disk", "user-data", "temp"};
inline constexpr std::array<std::string_view, 4> kSafetyVerdicts = {"regenerable", "redownloadable", "user-data",
                                                                    "unknown"};
inline constexpr std::array<std::string_view, 3> kOsKeys = {"windows", "macos", "linux"};

bool IsKind(std::string_view kind);
bool IsSafety(std::string_view safety);
bool IsOsKey(std::string_view key);

// The locations of an entry for the given OS key, environment and path
// rules: the override variable's value alone (cleaned, not expanded) when it
// holds an absolute path, else the key's templates expanded in order, those
// that cannot be expanded left out. No list for the key gives none.
// Entry::ResolvedPaths is this with the running system's values.
std::vector<std::string> ResolvedPathsFor(const Entry& entry, std::string_view os_key, const paths::EnvLookup& env,
                                          paths::PathStyle style);

}  // namespace pel::catalog
