#include "paths/paths.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "platform/identity.h"
#include "platform/system.h"

namespace pel::paths {

namespace {

bool IsSep(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the Windows volume name: "C:" or "\\server\share".
size_t VolumeLength(std::string_view p, PathStyle style) {
  if (style != PathStyle::Windows) return 0;
  if (p.size() >= 2 && p[1] == ':' && IsLetter(p[0])) return 2;
  if (p.size() >= 5 && IsSep(p[0], style) && IsSep(p[1], style) && !IsSep(p[2], style) && p[2] != '.') {
    size_t n = 3;
    while (n < p.size() && !IsSep(p[n], style)) ++n;  // server
    if (n >= p.size() - 1) return 0;
    ++n;
    if (IsSep(p[n], style)) return 0;
    while (n < p.size() && !IsSep(p[n], style)) ++n;  // share
    return n;
  }
  return 0;
}

std::vector<std::string_view> SplitElements(std::string_view rest, PathStyle style) {
  std::vector<std::string_view> elements;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i], style)) ++i;
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j], style)) ++j;
    if (j > i) elements.push_back(rest.substr(i, j - i));
    i = j;
  }
  return elements;
}

struct Parsed {
  std::string volume;
  bool rooted = false;
  std::vector<std::string> elements;  // cleaned
};

Parsed Parse(std::string_view path, PathStyle style) {
  Parsed out;
  const size_t vol = VolumeLength(path, style);
  out.volume = std::string(path.substr(0, vol));
  if (style == PathStyle::Windows)
    for (char& c : out.volume)
      if (c == '/') c = '\\';
  std::string_view rest = path.substr(vol);
  // A UNC volume is always rooted.
  out.rooted = (!rest.empty() && IsSep(rest[0], style)) || (vol > 2);
  for (std::string_view e : SplitElements(rest, style)) {
    if (e == ".") continue;
    if (e == "..") {
      if (!out.elements.empty() && out.elements.back() != "..")
        out.elements.pop_back();
      else if (!out.rooted)
        out.elements.emplace_back("..");
      continue;
    }
    out.elements.emplace_back(e);
  }
  return out;
}

std::string Render(const Parsed& p, PathStyle style) {
  const char sep = Separator(style);
  std::string out = p.volume;
  if (p.rooted) out += sep;
  for (size_t i = 0; i < p.elements.size(); ++i) {
    if (i) out += sep;
    out += p.elements[i];
  }
  if (out.empty()) return ".";
  if (p.volume.size() == 2 && !p.rooted && p.elements.empty()) return out + ".";
  return out;
}

bool SameName(std::string_view a, std::string_view b, PathStyle style) {
  return CaseInsensitive(style) ? Utf8Lower(a) == Utf8Lower(b) : a == b;
}

}  // namespace

bool CaseInsensitive(PathStyle style) {
#if defined(__APPLE__)
  return true;
#else
  return style == PathStyle::Windows;
#endif
}

char Separator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

namespace {

// Whether path is in the form Clean gives already (as every path a scan
// stores is): elements that are neither empty, "." nor "..", and no final
// separator. On Windows only a drive's path written with backslashes.
bool AlreadyClean(std::string_view path, PathStyle style) {
  const size_t vol = VolumeLength(path, style);
  if (style == PathStyle::Windows && (vol != 2 || path.find('/') != std::string_view::npos)) return false;
  const std::string_view rest = path.substr(vol);
  if (rest.empty()) return false;
  if (rest.size() == 1 && IsSep(rest[0], style)) return true;
  for (size_t i = IsSep(rest[0], style) ? 1 : 0; i <= rest.size();) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j], style)) ++j;
    const std::string_view element = rest.substr(i, j - i);
    if (element.empty() || element == "." || element == "..") return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

std::string Clean(std::string_view path, PathStyle style) {
  if (AlreadyClean(path, style)) return std::string(path);
  return Render(Parse(path, style), style);
}

bool IsAbs(std::string_view path, PathStyle style) {
  if (style == PathStyle::Posix) return !path.empty() && path[0] == '/';
  const size_t vol = VolumeLength(path, style);
  if (vol > 2) return true;  // UNC
  return vol == 2 && path.size() > 2 && IsSep(path[2], style);
}

std::string PathKey(std::string_view path, PathStyle style) {
  std::string cleaned = Clean(path, style);
  return CaseInsensitive(style) ? Utf8Lower(cleaned) : cleaned;
}

bool IsPathKey(std::string_view path, PathStyle style) { return !CaseInsensitive(style) && AlreadyClean(path, style); }

bool Within(std::string_view path, std::string_view root, PathStyle style) {
  const Parsed p = Parse(path, style);
  const Parsed r = Parse(root, style);
  if (!SameName(p.volume, r.volume, style) || p.rooted != r.rooted) return false;
  if (r.elements.size() > p.elements.size()) return false;
  for (size_t i = 0; i < r.elements.size(); ++i)
    if (!SameName(p.elements[i], r.elements[i], style)) return false;
  // A root made only of ".." cannot contain a path that climbs further.
  return true;
}

std::string JoinPath(std::string_view dir, std::string_view name, PathStyle style) {
  std::string joined(dir);
  joined += Separator(style);
  joined += name;
  return Clean(joined, style);
}

std::string BaseName(std::string_view path, PathStyle style) {
  const Parsed p = Parse(path, style);
  if (p.elements.empty()) return Render(p, style);
  return p.elements.back();
}

std::string ParentDir(std::string_view path, PathStyle style) {
  Parsed p = Parse(path, style);
  if (!p.elements.empty() && p.elements.back() != "..") p.elements.pop_back();
  return Render(p, style);
}

Result<std::string> Absolute(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  const auto cwd = platform::WorkingDir();
  if (!cwd) return Fail("can't read the working folder to resolve " + std::string(path));
  return JoinPath(*cwd, path);
}

EnvLookup NativeEnv() {
  return [](const std::string& name) { return platform::GetEnv(name); };
}

namespace {

const char* HomeVariable(PathStyle style) { return style == PathStyle::Windows ? "USERPROFILE" : "HOME"; }

// The XDG base folders with their defaults below the home folder.
constexpr std::pair<std::string_view, std::string_view> kXdgDefaults[] = {
    {"XDG_CACHE_HOME", ".cache"}, {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}};

// A variable as a template sees it. On POSIX an XDG base folder that is
// unset, empty or relative has its default, as the XDG specification says
// (and as the tools that follow it do); "" when that needs an unknown home.
std::string Variable(const std::string& name, const EnvLookup& env, PathStyle style) {
  std::string value = env(name);
  if (style == PathStyle::Windows || IsAbs(value, style)) return value;
  for (const auto& [xdg, below_home] : kXdgDefaults) {
    if (name != xdg) continue;
    const std::string home = env(HomeVariable(style));
    return home.empty() ? "" : JoinPath(home, below_home, style);
  }
  return value;
}

}  // namespace

Result<std::string> HomeDir(const EnvLookup& env, PathStyle style) {
  const char* name = HomeVariable(style);
  const std::string home = env(name);
  if (home.empty()) return Fail(std::string(name) + " is not set");
  return Clean(home, style);
}

std::string Expand(std::string_view tmpl, const EnvLookup& env, PathStyle style) {
  std::string out;
  bool failed = false;
  size_t i = 0;
  while (i < tmpl.size()) {
    const size_t close = tmpl[i] == '%' ? tmpl.find('%', i + 1) : std::string_view::npos;
    if (close == std::string_view::npos || close == i + 1) {
      out += tmpl[i++];
      continue;
    }
    const std::string value = Variable(std::string(tmpl.substr(i + 1, close - i - 1)), env, style);
    if (value.empty()) failed = true;
    out += value;
    i = close + 1;
  }
  const bool tilde = out == "~" || out.starts_with("~/") || (style == PathStyle::Windows && out.starts_with("~\\"));
  if (tilde) {
    const std::string home = env(HomeVariable(style));
    if (home.empty()) return "";
    out = home + out.substr(1);
  }
  if (failed || !IsAbs(out, style)) return "";
  return Clean(out, style);
}

Result<std::string> DataDir(const EnvLookup& env, PathStyle style) {
  if (style == PathStyle::Windows) {
    const std::string base = env("LOCALAPPDATA");
    if (base.empty()) return Fail("LOCALAPPDATA is not set");
    return JoinPath(base, "pellarund", style);
  }
  const std::string base = Variable("XDG_DATA_HOME", env, style);
  if (base.empty()) return Fail("HOME is not set");
  return JoinPath(base, "pellarund", style);
}

namespace {

void AddChain(std::string dir, std::vector<platform::FileKey>& out) {
  for (;; dir = ParentDir(dir)) {
    if (auto id = platform::ResolvedIdentity(dir)) out.push_back(*id);
    if (ParentDir(dir) == dir) return;
  }
}

}  // namespace

std::vector<platform::FileKey> EnclosingIdentities(const std::string& path) {
  std::vector<platform::FileKey> ids;
  AddChain(Clean(path), ids);
  // The written chain misses the folders above a link's target: the
  // resolved chain of the deepest folder that exists has them.
  for (std::string dir = Clean(path);; dir = ParentDir(dir)) {
    if (auto real = platform::RealPath(dir)) {
      if (*real != dir) AddChain(*real, ids);
      break;
    }
    if (ParentDir(dir) == dir) break;
  }
  return ids;
}

bool InsideAny(const std::string& path, const std::vector<std::string>& folders) {
  std::vector<platform::FileKey> own;
  for (const std::string& folder : folders)
    if (auto id = platform::ResolvedIdentity(folder)) own.push_back(*id);
  if (own.empty()) return false;
  for (const platform::FileKey& id : EnclosingIdentities(path))
    if (std::find(own.begin(), own.end(), id) != own.end()) return true;
  return false;
}

}  // namespace pel::paths
