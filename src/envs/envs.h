// Python environments: the ones managers keep in central folders (Find),
// the verdict on any environment folder (Inspect), its installed packages
// and Poetry's name hash. Nothing here reports errors: what cannot be read
// lowers what is known. Every function is safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "platform/folder.h"

namespace pel::envs {

// Source address given with every redownloadable verdict.
inline constexpr const char* kVenvDocs = "https://docs.python.org/3/library/venv.html";

// uv's documentation on its shared cache: where the report of packages
// installed in several environments points (the app shows and opens the
// same address).
inline constexpr const char* kUvCacheDocs = "https://docs.astral.sh/uv/concepts/cache/";

// One installed package, from its *.dist-info folder.
struct Package {
  std::string name;        // normalised distribution name
  std::string version;     // as written in the metadata folder's name
  int64_t bytes = 0;       // sum of the sizes in its install record
  int64_t other_envs = 0;  // filled in by the scan run
};

// What is known about one environment (JSON key "env" of a scan item).
struct Info {
  std::string manager;  // poetry, pipenv, conda or venv
  std::string project;  // owning project folder, when known
  bool orphaned = false;
  std::vector<Package> packages;  // largest first
};

// An environment folder under a manager's central folder.
struct Found {
  std::string path;
  std::string manager;
};

// The verdict Inspect gives; the scan copies it into an item.
struct Assessment {
  std::string id;
  std::string name;
  std::string safety;
  std::string if_deleted;
  std::string source;
  envs::Info info;
};

// Environments in the managers' central folders, in manager-table order,
// roots in order, entries by name. Every sub-folder of a root counts (links
// and mount points never); missing or unreadable roots give nothing. The
// platform's column of the table is used; variables come from env.
std::vector<Found> Find(const paths::EnvLookup& env = paths::NativeEnv());

// Where an assessment's packages come from: read by the inspection, or
// gathered by the caller from listings it reads anyway (PackageGatherer in
// packages.h), which leaves them empty here.
enum class PackageSource { Read, Gathered };

// The verdict on one environment folder for the given manager name (poetry,
// pipenv, conda or venv). Reads the folder's package records, and for Pipenv
// its .project file; anything unreadable gives the "unknown" verdict, which
// is never movable.
Assessment Inspect(const std::string& dir, const std::string& manager, PackageSource packages = PackageSource::Read);
// The same for the environment folder opened already (null when it could
// not be opened): its files are read relative to it.
Assessment Inspect(const platform::Folder* env, const std::string& dir, const std::string& manager,
                   PackageSource packages = PackageSource::Read);

// Poetry's 8-character name hash of a project folder: SHA-256 of the path
// key of its real path (links resolved, as Poetry does; the path as given
// when it cannot be resolved), URL-safe base64, first 8 characters. The
// path key keeps letter case on Linux, as Poetry itself does there.
std::string PoetryHash(const std::string& project_dir);
// The same for a path known to hold no link (a walk that follows none from
// a resolved root knows it), without asking the system to resolve it.
std::string PoetryHashOfRealPath(const std::string& real_dir);

// The hash in a Poetry environment folder's name, or nullopt when the name
// is not in Poetry's form.
std::optional<std::string> PoetryEnvHash(const std::string& env_dir);

}  // namespace pel::envs
