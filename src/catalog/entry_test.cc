/*
 * Checks how entries resolve to locations, mostly against entries loaded from the built-in
 * catalogue, with fixed environments and explicit Windows or POSIX rules. One test also runs
 * against this process's real environment through guards that restore each variable.
 */
#include "catalog/entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "tests/testutil.h"

namespace pel::catalog {
namespace {

using Env = std::map<std::string, std::string>;
using Paths = std::vector<std::string>;

// Every call loads the whole built-in catalogue. A missing id records a non-fatal failure and
// returns an empty Entry, so the test goes on and its expectations then fail too.
Entry BuiltinEntry(const std::string& id) {
  Result<std::vector<Entry>> all = Load(BuiltinFolder());
  if (all) {
    for (const Entry& e : *all) {
      if (e.id == id) return e;
    }
  }
  ADD_FAILURE() << "no built-in entry " << id;
  return Entry{};
}

TEST(ResolvedPathsTest, WindowsRules) {
  const Env user = {{"USERPROFILE", "C:\\Users\\ann"}, {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}};
  const auto resolve = [](const std::string& id, const Env& env) {
    return ResolvedPathsFor(BuiltinEntry(id), "windows", pel::testing::EnvOf(env), paths::PathStyle::Windows);
  };

  EXPECT_EQ(resolve("huggingface-hub-cache", user), Paths{"C:\\Users\\ann\\.cache\\huggingface\\hub"});
  Env hf = user;
  // The override's forward slashes and trailing slash are cleaned into "D:\\models\\hf".
  hf["HF_HUB_CACHE"] = "D:/models/hf/";
  EXPECT_EQ(resolve("huggingface-hub-cache", hf), Paths{"D:\\models\\hf"});
  hf["HF_HUB_CACHE"] = "models\\hf";  // relative: ignored
  EXPECT_EQ(resolve("huggingface-hub-cache", hf), Paths{"C:\\Users\\ann\\.cache\\huggingface\\hub"});

  // This entry's only location comes from TEMP, so while TEMP is unset it resolves to nothing.
  EXPECT_EQ(resolve("windows-user-temp", user), Paths{});
  Env temp = user;
  temp["TEMP"] = "C:\\Users\\ann\\AppData\\Local\\Temp";
  EXPECT_EQ(resolve("windows-user-temp", temp), Paths{"C:\\Users\\ann\\AppData\\Local\\Temp"});

  Env app = user;
  app["APPDATA"] = "C:\\Users\\ann\\AppData\\Roaming";
  EXPECT_EQ(resolve("claude-desktop-cache", app), (Paths{"C:\\Users\\ann\\AppData\\Roaming\\Claude\\Cache",
                                                         "C:\\Users\\ann\\AppData\\Roaming\\Claude\\Code Cache",
                                                         "C:\\Users\\ann\\AppData\\Roaming\\Claude\\GPUCache"}));
  EXPECT_EQ(resolve("claude-desktop-cache", user), Paths{});  // APPDATA unset
  EXPECT_EQ(resolve("node-modules", app), Paths{});           // pattern entries have no locations
}

TEST(ResolvedPathsTest, PosixRules) {
  const Env home = {{"HOME", "/home/ann"}};
  const auto resolve = [](const Entry& e, const Env& env) {
    return ResolvedPathsFor(e, "linux", pel::testing::EnvOf(env), paths::PathStyle::Posix);
  };

  const Entry ollama = BuiltinEntry("ollama-models");
  EXPECT_EQ(resolve(ollama, home), (Paths{"/home/ann/.ollama/models", "/usr/share/ollama/.ollama/models"}));
  // Without a home folder the fixed second location still resolves.
  EXPECT_EQ(resolve(ollama, {}), Paths{"/usr/share/ollama/.ollama/models"});
  Env moved = home;
  moved["OLLAMA_MODELS"] = "/data//models/";
  EXPECT_EQ(resolve(ollama, moved), Paths{"/data/models"});
  // An absolute override is cleaned but never expanded, so %HOME% and ~ stay as written.
  moved["OLLAMA_MODELS"] = "/data/%HOME%/~";  // taken as written, never expanded
  EXPECT_EQ(resolve(ollama, moved), Paths{"/data/%HOME%/~"});

  // Only this system's list counts; an entry without one has no locations.
  EXPECT_EQ(resolve(BuiltinEntry("claude-desktop-cache"), home), Paths{});
  EXPECT_EQ(resolve(BuiltinEntry("windows-user-temp"), home), Paths{});

  Entry mixed;
  // Traced: "%NOPE%/a" uses an unset variable and "relative" is not absolute, so both are dropped.
  // "~/b" appears twice in the output because duplicates are kept, and the windows list is ignored
  // under the "linux" key.
  mixed.paths["linux"] = {"%NOPE%/a", "~/b", "relative", "~/b"};
  mixed.paths["windows"] = {"C:\\x"};
  EXPECT_EQ(resolve(mixed, home), (Paths{"/home/ann/b", "/home/ann/b"}));
}

// On Linux the tools that keep their folders below ~/.cache, ~/.config and
// ~/.local/share follow the XDG variables; the others stay in the home
// folder whatever they say.
TEST(ResolvedPathsTest, LinuxLocationsFollowXdgWhereTheToolsDo) {
  const Env plain = {{"HOME", "/home/ann"}};
  const Env xdg = {{"HOME", "/home/ann"},
                   {"XDG_CACHE_HOME", "/x/cache"},
                   {"XDG_DATA_HOME", "/x/data"},
                   {"XDG_CONFIG_HOME", "/x/config"}};
  // Each row pairs an entry id with its locations under HOME alone and under the XDG variables;
  // identical columns mark entries that ignore XDG.
  const struct {
    const char* id;
    Paths plain, xdg;
  } cases[] = {
      {"huggingface-hub-cache", {"/home/ann/.cache/huggingface/hub"}, {"/x/cache/huggingface/hub"}},
      {"pip-cache", {"/home/ann/.cache/pip"}, {"/x/cache/pip"}},
      {"uv-cache", {"/home/ann/.cache/uv"}, {"/x/cache/uv"}},
      {"yarn-cache", {"/home/ann/.cache/yarn"}, {"/x/cache/yarn"}},
      {"pnpm-store", {"/home/ann/.local/share/pnpm/store"}, {"/x/data/pnpm/store"}},
      {"cursor-workspace-storage",
       {"/home/ann/.config/Cursor/User/workspaceStorage"},
       {"/x/config/Cursor/User/workspaceStorage"}},
      {"vscode-cache",
       {"/home/ann/.config/Code/Cache", "/home/ann/.config/Code/CachedData",
        "/home/ann/.config/Code/CachedExtensionVSIXs"},
       {"/x/config/Code/Cache", "/x/config/Code/CachedData", "/x/config/Code/CachedExtensionVSIXs"}},
      // LM Studio, npm and the home-folder tools keep their places.
      {"lmstudio-models",
       {"/home/ann/.lmstudio/models", "/home/ann/.cache/lm-studio/models"},
       {"/home/ann/.lmstudio/models", "/home/ann/.cache/lm-studio/models"}},
      {"npm-cache", {"/home/ann/.npm/_cacache"}, {"/home/ann/.npm/_cacache"}},
      {"claude-code-sessions", {"/home/ann/.claude/projects"}, {"/home/ann/.claude/projects"}},
  };
  for (const auto& c : cases) {
    const Entry e = BuiltinEntry(c.id);
    EXPECT_EQ(ResolvedPathsFor(e, "linux", pel::testing::EnvOf(plain), paths::PathStyle::Posix), c.plain) << c.id;
    EXPECT_EQ(ResolvedPathsFor(e, "linux", pel::testing::EnvOf(xdg), paths::PathStyle::Posix), c.xdg) << c.id;
  }
}

// Sets or unsets one variable of this process for the guard's lifetime.
class ScopedEnv {
 public:
  // The old value is saved before the change so the destructor can restore it or unset the
  // variable. A null value unsets the variable. The name pointer is stored, not copied, so it must
  // outlive the guard.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ResolvedPathsTest, UsesThisSystem) {
  testing::TempDir dir;
  // HOME points into a fresh temporary folder, so native expansion lands there instead of in the
  // real home.
  ScopedEnv home("HOME", dir.Path().c_str());
  // The override is unset first so the template path is the one resolved; setting it later shows
  // that an absolute override replaces the template.
  ScopedEnv pip("PIP_CACHE_DIR", nullptr);
  const Entry entry = BuiltinEntry("pip-cache");
  EXPECT_EQ(entry.ResolvedPaths(), Paths{dir / ".cache/pip"});
  ScopedEnv moved("PIP_CACHE_DIR", (dir / "elsewhere").c_str());
  EXPECT_EQ(entry.ResolvedPaths(), Paths{dir / "elsewhere"});
}

}  // namespace
}  // namespace pel::catalog
