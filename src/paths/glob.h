// Path patterns for folders the user wants left alone: `*` matches within
// one path element, `**` any number of whole elements, `?` one character.
// Pure and stateless after parsing; a Glob is safe to share between threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "paths/paths.h"

namespace pel::paths {

class Glob {
 public:
  // Parses a pattern. A leading "~" is the home folder (home; a pattern
  // that needs it fails when home is empty). A pattern that is not absolute
  // matches at any depth, as if "**" and a separator stood before it, so
  // "node_modules" names every folder of that name. A trailing "**" element
  // is dropped: a folder that matches is never entered, so what lies below
  // it is left alone with it. Windows patterns accept both separators and
  // compare without regard to letter case.
  static Result<Glob> Parse(std::string_view pattern, std::string_view home, PathStyle style = kNativeStyle);

  // Whether the cleaned absolute path matches the whole pattern.
  bool Matches(std::string_view path) const;

  // Whether a folder of this name can match at all: the pattern's last
  // element tested against the name alone, so a walk builds a folder's path
  // only for names that pass. On Windows the name may be given lower-cased.
  bool MatchesName(std::string_view name) const;

  // True when the name alone decides (the pattern is "**" and one element):
  // MatchesName is then the whole answer.
  bool NameOnly() const { return name_only_; }

  // The pattern as the user wrote it.
  const std::string& Text() const { return text_; }

 private:
  bool MatchFrom(const std::vector<std::string_view>& path, size_t pi, size_t gi) const;
  bool MatchElement(std::string_view glob, std::string_view name) const;

  std::string text_;
  PathStyle style_ = kNativeStyle;
  std::vector<std::string> elements_;  // "**" stands alone; lower-cased on Windows
  bool name_only_ = false;
};

}  // namespace pel::paths
