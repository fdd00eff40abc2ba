// Discovery of manager-kept environments and the verdict on any environment.
#include "envs/envs.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/strings.h"
#include "envs/packages.h"
#include "envs/venv.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/listing.h"
#include "platform/system.h"

namespace pel::envs {

namespace {

// One row of the manager table. Only the running platform's column is used;
// the others stay as data so the table reads the same everywhere. On Linux
// Poetry and Pipenv follow the XDG base folders (Expand gives them their
// defaults when unset).
struct ManagerRow {
  std::string_view manager;
  std::string_view override_variable;  // empty: none
  std::vector<std::string_view> windows_roots;
  std::vector<std::string_view> macos_roots;
  std::vector<std::string_view> linux_roots;
};

const std::array<ManagerRow, 3>& ManagerTable() {
  static const std::array<ManagerRow, 3> kTable{{
      {"poetry",
       "",
       {"%LOCALAPPDATA%\\pypoetry\\Cache\\virtualenvs"},
       {"~/Library/Caches/pypoetry/virtualenvs"},
       {"%XDG_CACHE_HOME%/pypoetry/virtualenvs"}},
      {"pipenv",
       "WORKON_HOME",
       {"%USERPROFILE%\\.virtualenvs"},
       {"~/.local/share/virtualenvs"},
       {"%XDG_DATA_HOME%/virtualenvs"}},
      {"conda",
       "",
       {"%USERPROFILE%\\miniconda3\\envs", "%USERPROFILE%\\anaconda3\\envs", "%USERPROFILE%\\miniforge3\\envs",
        "%USERPROFILE%\\.conda\\envs"},
       {"~/miniconda3/envs", "~/anaconda3/envs", "~/miniforge3/envs", "~/.conda/envs"},
       {"~/miniconda3/envs", "~/anaconda3/envs", "~/miniforge3/envs", "~/.conda/envs"}},
  }};
  return kTable;
}

const std::vector<std::string_view>& PlatformRoots(const ManagerRow& row) {
  const std::string_view os = platform::OsKey();
  if (os == "windows") return row.windows_roots;
  if (os == "macos") return row.macos_roots;
  return row.linux_roots;
}

std::vector<std::string> RootsOf(const ManagerRow& row, const paths::EnvLookup& env) {
  std::vector<std::string> templates;
  const std::string override_value = row.override_variable.empty() ? "" : env(std::string(row.override_variable));
  if (!override_value.empty()) {
    templates.push_back(override_value);
  } else {
    for (std::string_view root : PlatformRoots(row)) templates.emplace_back(root);
  }
  std::vector<std::string> roots;
  for (const std::string& t : templates) {
    std::string root = paths::Expand(t, env);
    if (!root.empty()) roots.push_back(std::move(root));
  }
  return roots;
}

// Sub-folders of a manager root, by name; links and mount points are not
// environments of this root and are never entered.
void AddFolders(const std::string& root, std::string_view manager, std::vector<Found>& out) {
  auto entries = platform::ListDir(root, platform::ListDetail::Names).Complete();
  if (!entries) return;
  std::vector<std::string> names;
  for (const auto& entry : *entries)
    if (entry.type == platform::FileType::Directory) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = paths::JoinPath(root, name);
    auto info = platform::Lstat(path);
    if (!info || !info->IsDir() || info->is_link) continue;
    out.push_back(Found{std::move(path), std::string(manager)});
  }
}

constexpr std::array<std::string_view, 7> kDependencyFiles = {
    "pyproject.toml", "requirements.txt", "Pipfile", "setup.py", "setup.cfg", "uv.lock", "poetry.lock",
};

// The glob requirements*.txt, compared with case.
bool MatchesRequirementsGlob(std::string_view name) {
  return name.size() >= std::string_view("requirements.txt").size() && StartsWith(name, "requirements") &&
         EndsWith(name, ".txt");
}

constexpr std::string_view kDefaultIfDeleted = "Its owner couldn't be determined, so it's left alone.";

// Pipenv's .project names the project folder. Only a plain file is read: a
// fifo there would block the scan.
std::optional<std::string> ReadProjectFile(const platform::Folder* env) {
  if (env == nullptr) return std::nullopt;
  auto content = env->ReadFile(".project", 1 << 20);
  if (!content) return std::nullopt;
  return std::string(TrimSpace(*content));
}

void JudgePipenv(const platform::Folder* env, Assessment& a) {
  a.id = "pipenv-env";
  a.name = "Pipenv environment";
  auto project = ReadProjectFile(env);
  if (!project) return;
  // A relative (or empty) path would be judged against whatever folder the
  // scan runs in; such a project cannot be reached, so nothing is claimed.
  if (!paths::IsAbs(*project)) {
    a.info.project = *project;
    return;
  }
  a.info.project = paths::Clean(*project);
  if (platform::Lstat(a.info.project)) {
    a.safety = "redownloadable";
    a.source = kVenvDocs;
    a.if_deleted = "Run `pipenv install` in the project to recreate it.";
    return;
  }
  // Gone only when its parent is still there: a project on an unplugged
  // drive or a removed share is not called orphaned.
  if (platform::NotExist(a.info.project) && platform::Lstat(paths::ParentDir(a.info.project))) {
    a.safety = "redownloadable";
    a.source = kVenvDocs;
    a.if_deleted = "Its project folder no longer exists, so nothing uses it.";
    a.info.orphaned = true;
  }
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Asked of every name of every folder a walk enters: an ASCII name is
// compared in place, and only other names build their path key.
bool IsDependencyFile(const std::string& name) {
  if (IsAscii(name)) {
    const bool fold_case = paths::kNativeStyle == paths::PathStyle::Windows;
    return std::any_of(kDependencyFiles.begin(), kDependencyFiles.end(), [&](std::string_view fixed) {
      return fixed.size() == name.size() && (fold_case ? AsciiLower(fixed) == AsciiLower(name) : fixed == name);
    });
  }
  const std::string key = paths::PathKey(name);
  return std::any_of(kDependencyFiles.begin(), kDependencyFiles.end(),
                     [&](std::string_view fixed) { return paths::PathKey(fixed) == key; });
}

// True when a dependency file stands in the folder. One listing answers for
// every name.
bool HasManifest(const std::string& dir) {
  auto entries = platform::ListDir(dir, platform::ListDetail::Names).Complete();
  if (!entries) {
    // A folder that may be entered but not listed still answers by name.
    return std::any_of(kDependencyFiles.begin(), kDependencyFiles.end(),
                       [&](std::string_view name) { return bool(platform::Lstat(paths::JoinPath(dir, name))); });
  }
  return HoldsDependencyFile(*entries);
}

void JudgeVenv(const std::string& dir, std::optional<bool> parent_holds_dependency_file, Assessment& a) {
  a.id = "python-venv";
  a.name = "Python virtual environment";
  a.info.project = paths::ParentDir(dir);
  if (parent_holds_dependency_file ? *parent_holds_dependency_file : HasManifest(a.info.project)) {
    a.safety = "redownloadable";
    a.source = kVenvDocs;
    a.if_deleted =
        "Recreate it and reinstall from the project's dependency file (e.g. `uv sync` or `pip install -r "
        "requirements.txt`).";
  } else {
    a.if_deleted = "No dependency file next to it, so its packages may not be reproducible.";
  }
}

}  // namespace

std::vector<Found> Find(const paths::EnvLookup& env) {
  std::vector<Found> found;
  for (const ManagerRow& row : ManagerTable())
    for (const std::string& root : RootsOf(row, env)) AddFolders(root, row.manager, found);
  return found;
}

bool NamesDependencyFile(const std::string& name) { return MatchesRequirementsGlob(name) || IsDependencyFile(name); }

bool HoldsDependencyFile(const std::vector<platform::ListedEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const platform::ListedEntry& entry) { return NamesDependencyFile(entry.name); });
}

namespace {

// The verdict; parent_holds_dependency_file, when known, saves listing the
// folder above a virtual environment.
Assessment Judge(const platform::Folder* env, const std::string& dir, const std::string& manager,
                 std::optional<bool> parent_holds_dependency_file, PackageSource packages) {
  Assessment a;
  if (env != nullptr && packages == PackageSource::Read) a.info.packages = Packages(*env);
  a.safety = "unknown";
  a.if_deleted = kDefaultIfDeleted;
  a.info.manager = manager;
  if (manager == "venv") {
    JudgeVenv(dir, parent_holds_dependency_file, a);
  } else if (manager == "conda") {
    a.id = "conda-env";
    a.name = "Conda environment";
    a.if_deleted = "Conda environments are often built by hand without an environment file; check before removing.";
  } else if (manager == "pipenv") {
    JudgePipenv(env, a);
  } else if (manager == "poetry") {
    a.id = "poetry-env";
    a.name = "Poetry environment";
    a.safety = "redownloadable";
    a.source = kVenvDocs;
    a.if_deleted = "Poetry recreates it on the next `poetry install` in its project.";
  }
  return a;
}

}  // namespace

Assessment Inspect(const std::string& dir, const std::string& manager, PackageSource packages) {
  auto env = platform::Folder::Open(dir);
  return Inspect(env ? &*env : nullptr, dir, manager, packages);
}

Assessment Inspect(const platform::Folder* env, const std::string& dir, const std::string& manager,
                   PackageSource packages) {
  return Judge(env, dir, manager, std::nullopt, packages);
}

Assessment InspectVenv(const platform::Folder& env, const std::string& dir, bool parent_holds_dependency_file,
                       PackageSource packages) {
  return Judge(&env, dir, "venv", parent_holds_dependency_file, packages);
}

}  // namespace pel::envs
