// Path services every module shares: cleaning, comparison keys, containment,
// template expansion, the data folder and the fixed drives.
//
// The pure functions take a PathStyle so that both rule sets stay testable on
// any machine: Windows (drive letters and UNC shares, "\" separators, names
// compared without regard to case) and POSIX ("/" only; case counts on Linux).
// The program itself always uses kNativeStyle. All functions are stateless
// and safe on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/listing.h"

namespace pel::paths {

enum class PathStyle { Posix, Windows };

#if defined(_WIN32)
inline constexpr PathStyle kNativeStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativeStyle = PathStyle::Posix;
#endif

// True where the platform's file systems ignore letter case (Windows, macOS).
bool CaseInsensitive(PathStyle style);

char Separator(PathStyle style);

// Lexical clean: one separator kind, no repeated separators, no "." elements,
// ".." resolved where possible, no trailing separator except on a root.
// The empty path cleans to ".".
std::string Clean(std::string_view path, PathStyle style = kNativeStyle);

// Absolute: "/..." on POSIX; a drive letter with a separator, or a UNC path,
// on Windows.
bool IsAbs(std::string_view path, PathStyle style = kNativeStyle);

// The key under which two paths are the same: the cleaned path, lower-cased
// where the platform ignores case.
std::string PathKey(std::string_view path, PathStyle style = kNativeStyle);
// True when path is its own key already, as the paths a scan stores are
// where case counts: PathKey would only copy it. False where case is
// ignored.
bool IsPathKey(std::string_view path, PathStyle style = kNativeStyle);

// True when path is root or lies below it (element-wise, so /a/bc is not
// within /a/b).
bool Within(std::string_view path, std::string_view root, PathStyle style = kNativeStyle);

// dir + separator + name, cleaned.
std::string JoinPath(std::string_view dir, std::string_view name, PathStyle style = kNativeStyle);

// Last element and everything before it, after cleaning ("/" and "C:\" are
// their own parents).
std::string BaseName(std::string_view path, PathStyle style = kNativeStyle);
std::string ParentDir(std::string_view path, PathStyle style = kNativeStyle);

// The path made absolute against the working folder (when relative) and
// cleaned; fails only when the working folder cannot be read.
Result<std::string> Absolute(std::string_view path);

// Reads an environment variable; empty means unset.
using EnvLookup = std::function<std::string(const std::string&)>;
EnvLookup NativeEnv();

// Expands a catalogue path template: %NAME% variables, a leading "~" (the
// home folder), then cleans. Gives "" when a variable is unset or empty, the
// home folder is unknown, or the result is not absolute. On POSIX the XDG
// base folders (%XDG_CACHE_HOME%, %XDG_CONFIG_HOME%, %XDG_DATA_HOME%) are
// never unset: without an absolute value they are ~/.cache, ~/.config and
// ~/.local/share.
std::string Expand(std::string_view path_template, const EnvLookup& env = NativeEnv(), PathStyle style = kNativeStyle);

// The home folder from the platform's variable (HOME / USERPROFILE).
Result<std::string> HomeDir(const EnvLookup& env = NativeEnv(), PathStyle style = kNativeStyle);

// The program's data folder: LOCALAPPDATA\pellarund on Windows;
// $XDG_DATA_HOME/pellarund, else $HOME/.local/share/pellarund, on POSIX.
// Not created here.
Result<std::string> DataDir(const EnvLookup& env = NativeEnv(), PathStyle style = kNativeStyle);

// The identities (device and file id, links followed) of path and of every
// existing folder above it, once along the path as written and once along
// its links resolved: a folder is among them whenever path lies inside it,
// whatever link either is reached through. Costs a status read per element.
std::vector<platform::FileKey> EnclosingIdentities(const std::string& path);

// True when one of the folders lies at or above path by identity (see
// EnclosingIdentities); folders that do not exist hold nothing.
bool InsideAny(const std::string& path, const std::vector<std::string>& folders);

}  // namespace pel::paths
