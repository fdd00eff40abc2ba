/*
 * Finds, reads, parses and appends to the ignore file, and turns command-line exclude patterns
 * into globs. IgnoreFilePath locates the file from the environment. ReadIgnoreFile loads it and
 * hands the text to ParseIgnoreText, which keeps the good patterns and collects bad lines as
 * problems instead of failing. ParseExcludes fails on the first bad command-line pattern instead.
 * AppendIgnore writes the single line a folder needs, so that a later ReadIgnoreFile matches
 * exactly that folder.
 */
#include "app/ignore.h"

#include <fmt/printf.h>

#include "base/strings.h"
#include "platform/durable.h"
#include "platform/fs.h"

namespace pel::app {

Result<std::string> IgnoreFilePath(const paths::EnvLookup& env, paths::PathStyle style) {
  if (style == paths::PathStyle::Windows) {
    std::string file = paths::Expand("%APPDATA%\\pellarund\\ignore", env, style);
    // An empty expansion is taken to mean APPDATA is unset.
    if (file.empty()) return Fail("APPDATA is not set");
    return file;
  }
  // An unset or relative XDG_CONFIG_HOME falls back to ~/.config.
  std::string file = paths::Expand("%XDG_CONFIG_HOME%/pellarund/ignore", env, style);
  // An empty expansion means not even the ~/.config fallback could be built, so HOME is the
  // variable named.
  if (file.empty()) return Fail("HOME is not set");
  return file;
}

IgnoreList ParseIgnoreText(std::string_view text, const std::string& file_name, const std::string& home,
                           paths::PathStyle style) {
  IgnoreList list;
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline leaves text empty and ends the loop. A trailing newline also
    // leaves text empty, so no phantom line is counted.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The line is counted before blanks and comments are skipped, so a problem names the line as
    // an editor numbers it.
    ++line_number;
    // Trimming also removes the \r of a CRLF line ending.
    line = TrimSpace(line);
    if (line.empty() || line[0] == '#') continue;
    auto glob = paths::Glob::Parse(line, home, style);
    if (!glob) {
      list.problems.push_back(
          fmt::sprintf("%s:%d: bad pattern %s: %s", file_name, line_number, Quote(line), glob.error().message));
      continue;
    }
    list.patterns.push_back(std::move(*glob));
  }
  return list;
}

IgnoreList ReadIgnoreFile(const std::string& path, const std::string& home) {
  auto text = platform::ReadFile(path);
  if (!text) {
    if (text.error().kind == ErrorKind::NotExist) return {};
    // Any read failure other than a missing file becomes the list's only problem, with no
    // patterns.
    return {{}, {text.error().message}};
  }
  return ParseIgnoreText(*text, path, home);
}

Result<std::vector<paths::Glob>> ParseExcludes(const std::vector<std::string>& patterns) {
  std::vector<paths::Glob> globs;
  // Returning before HomeDir means an empty exclude list never depends on the home folder being
  // known.
  if (patterns.empty()) return globs;
  auto home = paths::HomeDir();
  for (const std::string& pattern : patterns) {
    auto glob = paths::Glob::Parse(pattern, home ? *home : std::string());
    if (!glob) return Fail("--exclude " + Quote(pattern) + ": " + glob.error().message);
    globs.push_back(std::move(*glob));
  }
  return globs;
}

Status AppendIgnore(const std::string& file, const std::string& folder) {
  if (!paths::IsAbs(folder)) return Fail(Quote(folder) + ": not a full path");
  // ParseIgnoreText splits at newlines and trims each line, and a pattern reads * and ? as
  // wildcards. A folder containing any of these would not read back as this one folder.
  if (folder.find_first_of("*?\n\r") != std::string::npos || TrimSpace(folder) != folder)
    return Fail(Quote(folder) + ": the ignore file cannot name this folder exactly");
  PEL_TRY(platform::MakeDirs(paths::ParentDir(file), 0755));
  // A # inside the path stays part of the pattern, since only a line that starts with # is a
  // comment.
  return platform::AppendLinesDurable(file, paths::Clean(folder) + "\n");
}

}  // namespace pel::app
