#include "paths/glob.h"

#include <algorithm>

#include "base/strings.h"

namespace pel::paths {

namespace {

constexpr std::string_view kAnyDepth = "**";

// Bytes of the UTF-8 sequence that starts with c (1 for a stray byte), so
// that `?` takes one character, not one byte.
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

size_t NextCharacter(std::string_view text, size_t at) {
  return std::min(text.size(), at + SequenceLength(static_cast<unsigned char>(text[at])));
}

// The elements of a path or pattern: the first is kept even when empty (the
// POSIX root, a UNC share's leading separators); later empty ones are
// repeated or trailing separators and carry nothing.
std::vector<std::string_view> SplitElements(std::string_view text, char separator) {
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    const std::string_view element = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (elements.empty() || !element.empty()) elements.push_back(element);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return elements;
}

// A Windows path or pattern with one separator kind and one letter case.
std::string Folded(std::string_view text, PathStyle style) {
  if (style != PathStyle::Windows) return std::string(text);
  std::string out = Utf8Lower(text);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

}  // namespace

Result<Glob> Glob::Parse(std::string_view pattern, std::string_view home, PathStyle style) {
  Glob g;
  g.text_ = std::string(pattern);
  g.style_ = style;
  if (pattern.empty()) return Fail("empty pattern");
  const char sep = Separator(style);
  std::string text = Folded(pattern, style);
  if (text[0] == '~' && (text.size() == 1 || text[1] == sep)) {
    if (home.empty()) return Fail("~ needs the home folder, which is not known");
    text = Folded(home, style) + text.substr(1);
  }
  const bool absolute = IsAbs(text, style);
  if (!absolute) g.elements_.emplace_back(kAnyDepth);
  for (std::string_view element : SplitElements(text, sep)) {
    if (element.empty() && !absolute) continue;
    if (element == "." || element == "..") return Fail("\".\" and \"..\" are not allowed in a pattern");
    if (element != kAnyDepth && element.find(kAnyDepth) != std::string_view::npos)
      return Fail("\"**\" must stand alone between separators");
    // "**/**" matches what "**" does.
    if (element == kAnyDepth && !g.elements_.empty() && g.elements_.back() == kAnyDepth) continue;
    g.elements_.emplace_back(element);
  }
  if (g.elements_.back() == kAnyDepth) g.elements_.pop_back();
  if (g.elements_.empty() || (g.elements_.size() == 1 && g.elements_[0] == kAnyDepth))
    return Fail("pattern matches every folder");
  g.name_only_ = g.elements_.size() == 2 && g.elements_[0] == kAnyDepth;
  return g;
}

bool Glob::Matches(std::string_view path) const {
  const std::string text = Folded(path, style_);
  return MatchFrom(SplitElements(text, Separator(style_)), 0, 0);
}

bool Glob::MatchesName(std::string_view name) const {
  if (style_ == PathStyle::Windows) return MatchElement(elements_.back(), Utf8Lower(name));
  return MatchElement(elements_.back(), name);
}

bool Glob::MatchFrom(const std::vector<std::string_view>& path, size_t pi, size_t gi) const {
  while (gi < elements_.size()) {
    if (elements_[gi] == kAnyDepth) {
      for (size_t k = pi; k <= path.size(); ++k)
        if (MatchFrom(path, k, gi + 1)) return true;
      return false;
    }
    if (pi == path.size() || !MatchElement(elements_[gi], path[pi])) return false;
    ++pi;
    ++gi;
  }
  return pi == path.size();
}

bool Glob::MatchElement(std::string_view glob, std::string_view name) const {
  // Iterative: on a mismatch the last `*` takes one more character.
  size_t g = 0, n = 0;
  size_t star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      mark = n;
    } else if (g < glob.size() && glob[g] == '?') {
      ++g;
      n = NextCharacter(name, n);
    } else if (g < glob.size() && glob[g] == name[n]) {
      ++g;
      ++n;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      mark = NextCharacter(name, mark);
      n = mark;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace pel::paths
