// The catalogue the program carries: it must load, and the values that
// decide what may be moved must be exactly these.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace pel::catalog {
namespace {

// EXPECT rather than ASSERT reports a load failure and lets the test go on with an empty list; the
// later size and lookup checks then fail.
std::vector<Entry> Builtin() {
  Result<std::vector<Entry>> got = Load(BuiltinFolder());
  EXPECT_TRUE(got.has_value()) << got.error().message;
  return got.value_or(std::vector<Entry>{});
}

// A linear search by id. The pointer points into all, so it is valid only while that vector lives
// unchanged.
const Entry* Find(const std::vector<Entry>& all, const std::string& id) {
  for (const Entry& e : all) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

TEST(BuiltinTest, CarriesTheOriginalTwentyFiles) {
  std::set<std::string> names;
  // The embedded names are copied into strings for the set. The test checks only that each listed
  // file is present, so more files may sit beside them.
  for (const EmbeddedFile& f : BuiltinFiles()) names.insert(std::string(f.name));
  for (const char* name : {"claude-code.yaml",  "claude-desktop.yaml",
                           "codex.yaml",        "comfyui.yaml",
                           "cursor.yaml",       "docker.yaml",
                           "gradle.yaml",       "huggingface.yaml",
                           "lmstudio.yaml",     "npm.yaml",
                           "ollama.yaml",       "pip.yaml",
                           "pnpm.yaml",         "python.yaml",
                           "rust.yaml",         "sd-webui.yaml",
                           "uv.yaml",           "vscode.yaml",
                           "windows-temp.yaml", "yarn.yaml"})
    EXPECT_TRUE(names.contains(name)) << name;
}

// One row of expected values. An empty env_override means none, and pattern says the entry is
// matched by folder name rather than listed at fixed paths.
struct Expected {
  const char* id;
  const char* tool;
  const char* kind;
  const char* safety;
  const char* env_override;
  bool pattern;
};

// The first entries of the catalogue, which later ones joined without
// changing: they keep their values and their relative order.
TEST(BuiltinTest, OriginalEntriesInLoadOrder) {
  // The rows must stay in the catalogue's load order, because the loop below compares by position.
  const Expected want[] = {
      {"claude-code-sessions", "Claude Code", "session-history", "user-data", "", false},
      {"claude-code-shell-snapshots", "Claude Code", "cache", "unknown", "", false},
      {"claude-code-todos", "Claude Code", "session-history", "unknown", "", false},
      {"claude-desktop-cache", "Claude Desktop", "cache", "unknown", "", false},
      {"codex-sessions", "Codex CLI", "session-history", "user-data", "", false},
      {"comfyui-models", "ComfyUI", "model", "unknown", "", true},
      {"comfyui-output", "ComfyUI", "user-data", "user-data", "", true},
      {"cursor-cache", "Cursor", "cache", "unknown", "", false},
      {"cursor-workspace-storage", "Cursor", "user-data", "user-data", "", false},
      {"docker-desktop-disk", "Docker Desktop", "virtual-disk", "user-data", "", false},
      {"gradle-project-cache", "Gradle", "cache", "regenerable", "", true},
      {"huggingface-hub-cache", "Hugging Face", "model", "redownloadable", "HF_HUB_CACHE", false},
      {"lmstudio-models", "LM Studio", "model", "unknown", "", false},
      {"npm-cache", "npm", "cache", "redownloadable", "", false},
      {"node-modules", "npm", "dependencies", "redownloadable", "", true},
      {"ollama-models", "Ollama", "model", "redownloadable", "OLLAMA_MODELS", false},
      {"pip-cache", "pip", "cache", "redownloadable", "PIP_CACHE_DIR", false},
      {"pnpm-store", "pnpm", "cache", "unknown", "", false},
      {"python-pycache", "Python", "cache", "regenerable", "", true},
      {"cargo-target", "Rust (Cargo)", "build-output", "regenerable", "", true},
      {"sd-webui-models", "Stable Diffusion WebUI / Forge", "model", "unknown", "", true},
      {"uv-cache", "uv", "cache", "redownloadable", "UV_CACHE_DIR", false},
      {"vscode-cache", "VS Code", "cache", "unknown", "", false},
      {"vscode-extensions", "VS Code", "dependencies", "unknown", "", false},
      {"windows-user-temp", "Windows", "temp", "regenerable", "", false},
      {"yarn-cache", "Yarn (classic)", "cache", "redownloadable", "YARN_CACHE_FOLDER", false},
  };
  std::set<std::string> original;
  for (const Expected& w : want) original.insert(w.id);
  std::vector<Entry> all = Builtin();
  // erase_if keeps the survivors in their relative order, so the position-by-position comparison
  // checks both the values and the load order, while later entries may sit anywhere between them.
  std::erase_if(all, [&](const Entry& e) { return !original.contains(e.id); });
  // This also fails when an original id is missing or is loaded twice.
  ASSERT_EQ(all.size(), std::size(want));
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    const Entry& e = all[i];
    EXPECT_EQ(e.id, want[i].id);
    EXPECT_EQ(e.tool, want[i].tool);
    EXPECT_EQ(e.kind, want[i].kind);
    EXPECT_EQ(e.safety, want[i].safety);
    EXPECT_EQ(e.env_override, want[i].env_override);
    // An entry has either a pattern or fixed paths, never both and never neither.
    EXPECT_EQ(e.pattern.has_value(), want[i].pattern);
    EXPECT_EQ(e.paths.empty(), want[i].pattern);
    // Entries still at unknown safety need not carry the review mark. Every other original entry
    // must name "draft" as reviewer and a fixed review day.
    if (e.safety != "unknown") {
      EXPECT_EQ(e.verified.by, "draft");
      EXPECT_EQ(e.verified.on, "2026-10-29");
    }
    // No original entry names a tool version.
    EXPECT_EQ(e.verified.version, "");
    EXPECT_FALSE(e.name.empty());
    EXPECT_FALSE(e.if_deleted.empty());
  }
}

// Entries added later: each says which version of the tool it was checked
// against (or that only the documented layout was), where that is
// documented, and a verdict; whatever could lose the user's own work stays
// unknown.
TEST(BuiltinTest, AddedEntries) {
  // Order is not checked for these rows; each one is looked up by id.
  const Expected want[] = {
      {"bun-install-cache", "Bun", "cache", "redownloadable", "BUN_INSTALL_CACHE_DIR", false},
      {"ccache-cache", "ccache", "cache", "regenerable", "CCACHE_DIR", false},
      {"conda-pkgs", "conda", "cache", "unknown", "CONDA_PKGS_DIRS", false},
      {"deno-cache", "Deno", "cache", "redownloadable", "", false},
      {"electron-cache", "Electron", "cache", "redownloadable", "electron_config_cache", false},
      {"go-build-cache", "Go", "cache", "regenerable", "GOCACHE", false},
      {"go-module-cache", "Go", "cache", "redownloadable", "GOMODCACHE", false},
      {"gradle-user-caches", "Gradle", "cache", "redownloadable", "", false},
      {"gradle-wrapper-dists", "Gradle", "cache", "redownloadable", "", false},
      {"gradle-build-output", "Gradle", "build-output", "regenerable", "", true},
      {"huggingface-datasets-cache", "Hugging Face", "cache", "redownloadable", "HF_DATASETS_CACHE", false},
      {"jetbrains-caches", "JetBrains IDEs", "cache", "unknown", "", false},
      {"keras-downloads", "Keras", "model", "redownloadable", "", false},
      {"maven-repository", "Maven", "cache", "redownloadable", "", false},
      {"maven-target", "Maven", "build-output", "regenerable", "", true},
      {"nextjs-build", "Next.js", "build-output", "regenerable", "", true},
      {"node-gyp-headers", "node-gyp", "cache", "redownloadable", "npm_config_devdir", false},
      {"playwright-browsers", "Playwright", "cache", "redownloadable", "PLAYWRIGHT_BROWSERS_PATH", false},
      {"pre-commit-cache", "pre-commit", "cache", "redownloadable", "PRE_COMMIT_HOME", false},
      {"puppeteer-browsers", "Puppeteer", "cache", "redownloadable", "PUPPETEER_CACHE_DIR", false},
      {"tox-envs", "Python tools", "dependencies", "redownloadable", "", true},
      {"nox-envs", "Python tools", "dependencies", "redownloadable", "", true},
      {"pytest-cache", "Python tools", "cache", "regenerable", "", true},
      {"mypy-cache", "Python tools", "cache", "regenerable", "", true},
      {"ruff-cache", "Python tools", "cache", "regenerable", "", true},
      {"torch-hub", "PyTorch", "model", "redownloadable", "", false},
      {"cargo-registry", "Rust (Cargo)", "cache", "redownloadable", "", false},
      {"cargo-git", "Rust (Cargo)", "cache", "redownloadable", "", false},
      {"triton-cache", "Triton", "cache", "regenerable", "TRITON_CACHE_DIR", false},
      {"whisper-models", "Whisper", "model", "redownloadable", "", false},
  };
  const std::vector<Entry> all = Builtin();
  // The load must hold exactly the 26 original entries and these 30, so any new catalogue entry
  // fails here until it is listed.
  EXPECT_EQ(all.size(), 26 + std::size(want));
  for (const Expected& w : want) {
    SCOPED_TRACE(w.id);
    const Entry* e = Find(all, w.id);
    // ASSERT ends the whole test on a missing id, because the pointer is dereferenced right after.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tool, w.tool);
    EXPECT_EQ(e->kind, w.kind);
    EXPECT_EQ(e->safety, w.safety);
    EXPECT_EQ(e->env_override, w.env_override);
    EXPECT_EQ(e->pattern.has_value(), w.pattern);
    // Unlike the originals, each added entry must name its reviewer, a tool version, and a source
    // that begins with https.
    EXPECT_EQ(e->verified.by, "pellarund maintainers");
    EXPECT_FALSE(e->verified.version.empty());
    EXPECT_TRUE(e->verified.source.starts_with("https://"));
    // Fixed locations are known on all three systems.
    if (!w.pattern)
      for (const char* os : {"windows", "macos", "linux"}) EXPECT_TRUE(e->paths.contains(os)) << os;
  }
}

TEST(BuiltinTest, MovableEntriesCarryASource) {
  for (const Entry& e : Builtin()) {
    // The rule covers every entry for which MovableSafety holds and also any entry that has a
    // source at all. An empty source is accepted only on entries that are not movable.
    if (MovableSafety(e.safety) || !e.verified.source.empty())
      EXPECT_TRUE(e.verified.source.starts_with("https://")) << e.id;
  }
}

TEST(BuiltinTest, SelectedValues) {
  const std::vector<Entry> all = Builtin();
  for (const Entry& e : all) {
    SCOPED_TRACE(e.id);
    // dedupe is set exactly for redownloadable models. An age threshold of 7 days exists only on
    // the temp-folder entry, and every other entry must have 0.
    EXPECT_EQ(e.dedupe, e.kind == "model" && e.safety == "redownloadable");
    EXPECT_EQ(e.clean_older_than_days, e.id == "windows-user-temp" ? 7 : 0);
  }
  const Entry* sessions = Find(all, "claude-code-sessions");
  ASSERT_NE(sessions, nullptr);
  EXPECT_EQ(sessions->name, "Claude Code session history");
  // Paths are compared whole, so an extra Windows or Linux location would fail here.
  EXPECT_EQ(sessions->paths.at("windows"), std::vector<std::string>{"%USERPROFILE%\\.claude\\projects"});
  EXPECT_EQ(sessions->paths.at("linux"), std::vector<std::string>{"~/.claude/projects"});
  EXPECT_EQ(sessions->if_deleted,
            "Past conversations can no longer be resumed or searched. Lower `cleanupPeriodDays` in settings to keep "
            "less.");

  const Entry* desktop = Find(all, "claude-desktop-cache");
  ASSERT_NE(desktop, nullptr);
  // This entry has no Linux location at all, and its second Windows path is checked by index, so
  // the order inside one system's list matters.
  EXPECT_EQ(desktop->paths.count("linux"), 0u);
  EXPECT_EQ(desktop->paths.at("windows").at(1), "%APPDATA%\\Claude\\Code Cache");

  const Entry* ollama = Find(all, "ollama-models");
  ASSERT_NE(ollama, nullptr);
  // The paths for one system are kept in catalogue order.
  EXPECT_EQ(ollama->paths.at("linux"),
            (std::vector<std::string>{"~/.ollama/models", "/usr/share/ollama/.ollama/models"}));

  const Entry* modules = Find(all, "node-modules");
  ASSERT_NE(modules, nullptr);
  EXPECT_EQ(modules->name, "node_modules (per project)");
  EXPECT_EQ(modules->pattern->dir_name, "node_modules");
  // Siblings are compared as an ordered list of lock-file names.
  EXPECT_EQ(modules->pattern->siblings,
            (std::vector<std::string>{"package-lock.json", "npm-shrinkwrap.json", "pnpm-lock.yaml", "yarn.lock",
                                      "bun.lock", "bun.lockb"}));
  EXPECT_EQ(modules->if_deleted, "Run `npm install` (or pnpm / yarn) in the project to restore.");

  const Entry* pycache = Find(all, "python-pycache");
  ASSERT_NE(pycache, nullptr);
  EXPECT_EQ(pycache->pattern->dir_name, "__pycache__");
  // A pattern may have no siblings at all.
  EXPECT_TRUE(pycache->pattern->siblings.empty());

  const Entry* temp = Find(all, "windows-user-temp");
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->name, "Your temp folder");
  // The whole map is compared, so this entry must exist for Windows only.
  EXPECT_EQ(temp->paths, (std::map<std::string, std::vector<std::string>>{{"windows", {"%TEMP%"}}}));
  EXPECT_EQ(temp->if_deleted,
            "Leftover temporary files. Only files untouched for 7 days are moved; anything in use is skipped.");

  // Pattern entries are tried in load order: ComfyUI's models folder must
  // come before the WebUI's.
  const auto position = [&](const char* id) { return Find(all, id) - all.data(); };
  EXPECT_LT(position("comfyui-models"), position("sd-webui-models"));
}

}  // namespace
}  // namespace pel::catalog
