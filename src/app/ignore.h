// The user's list of folders a scan leaves alone: patterns given on the
// command line and those of the ignore file, one per line, "#" starting a
// comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "paths/glob.h"
#include "paths/paths.h"

namespace pel::app {

// $XDG_CONFIG_HOME/pellarund/ignore (else ~/.config/pellarund/ignore);
// %APPDATA%\pellarund\ignore on Windows. Fails only when the base folder's
// variable is unset.
Result<std::string> IgnoreFilePath(const paths::EnvLookup& env = paths::NativeEnv(),
                                   paths::PathStyle style = paths::kNativeStyle);

// Patterns read from an ignore file's text. A line that is not a valid
// pattern is left out and reported as "FILE:LINE: bad pattern \"P\": why";
// the others still apply.
struct IgnoreList {
  std::vector<paths::Glob> patterns;
  std::vector<std::string> problems;
};
IgnoreList ParseIgnoreText(std::string_view text, const std::string& file_name, const std::string& home,
                           paths::PathStyle style = paths::kNativeStyle);

// The ignore file at path, parsed; a missing file holds no pattern, an
// unreadable one is a problem of its own.
IgnoreList ReadIgnoreFile(const std::string& path, const std::string& home);

// Command-line patterns: the first bad one fails them all, naming it.
Result<std::vector<paths::Glob>> ParseExcludes(const std::vector<std::string>& patterns);

// Appends a folder's path to the ignore file as one pattern line, creating
// the file and its folder when needed. A path holding a character that a
// pattern would read as a wildcard is refused: that line would match other
// folders too.
Status AppendIgnore(const std::string& file, const std::string& folder);

}  // namespace pel::app
