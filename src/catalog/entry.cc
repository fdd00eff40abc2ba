/*
 * Answers membership in the catalogue's closed vocabularies and works out where an entry's folders
 * lie. ResolvedPathsFor does the work for a given OS key, environment and path style, and
 * Entry::ResolvedPaths applies it to the running system.
 */
#include "catalog/entry.h"

#include <algorithm>

#include "platform/system.h"

namespace pel::catalog {

namespace {

template <size_t N>
bool Member(const std::array<std::string_view, N>& set, std::string_view word) {
  // A linear search is enough for these arrays, which hold at most nine words.
  return std::find(set.begin(), set.end(), word) != set.end();
}

}  // namespace

bool IsKind(std::string_view kind) { return Member(kKinds, kind); }
bool IsSafety(std::string_view safety) { return Member(kSafetyVerdicts, safety); }
bool IsOsKey(std::string_view key) { return Member(kOsKeys, key); }

std::vector<std::string> ResolvedPathsFor(const Entry& entry, std::string_view os_key, const paths::EnvLookup& env,
                                          paths::PathStyle style) {
  // The override is consulted only when the entry names a variable.
  if (!entry.env_override.empty()) {
    // The user's own setting wins as given; a relative value would depend on
    // the working folder, so it is ignored rather than guessed at.
    const std::string value = env(entry.env_override);
    // An unset, empty or relative value falls through to the templates.
    if (!value.empty() && paths::IsAbs(value, style)) return {paths::Clean(value, style)};
  }
  std::vector<std::string> out;
  const auto list = entry.paths.find(std::string(os_key));
  // An entry with no list for this OS key, such as a pattern-only entry, has no locations.
  if (list == entry.paths.end()) return out;
  for (const std::string& tmpl : list->second) {
    std::string path = paths::Expand(tmpl, env, style);
    // Templates that expand to nothing are dropped; duplicates are kept in order.
    if (!path.empty()) out.push_back(std::move(path));
  }
  return out;
}

std::vector<std::string> Entry::ResolvedPaths() const {
  return ResolvedPathsFor(*this, platform::OsKey(), paths::NativeEnv(), paths::kNativeStyle);
}

}  // namespace pel::catalog
