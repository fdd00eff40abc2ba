// The definition catalogue: YAML files describing other tools' folders,
// loaded strictly and validated into one flat list of entries.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "catalog/entry.h"

namespace pel::catalog {

// The definition files compiled into the program (generated at build time).
std::span<const EmbeddedFile> BuiltinFiles();

// A read-only folder of definition files, seen at its top level only.
// Implementations must be safe to read from one thread at a time; Load only
// reads.
class DefinitionFolder {
 public:
  virtual ~DefinitionFolder() = default;
  // The names of the files in the folder, in any order.
  virtual Result<std::vector<std::string>> Names() const = 0;
  // The whole content of one named file.
  virtual Result<std::string> Read(const std::string& name) const = 0;
};

// Files held in memory; the views must outlive the folder.
class EmbeddedFolder : public DefinitionFolder {
 public:
  explicit EmbeddedFolder(std::span<const EmbeddedFile> files) : files_(files) {}
  Result<std::vector<std::string>> Names() const override;
  Result<std::string> Read(const std::string& name) const override;

 private:
  std::span<const EmbeddedFile> files_;
};

// The catalogue the program carries.
inline EmbeddedFolder BuiltinFolder() { return EmbeddedFolder(BuiltinFiles()); }

// The regular files (and links to them) directly inside a folder on disk;
// sub-folders are not entered.
class DiskFolder : public DefinitionFolder {
 public:
  explicit DiskFolder(std::string path) : path_(std::move(path)) {}
  Result<std::vector<std::string>> Names() const override;
  Result<std::string> Read(const std::string& name) const override;

 private:
  std::string path_;
};

// Reads every "*.yaml" file of the folder in ascending byte order of its
// name, decodes it strictly (unknown, repeated or mistyped keys fail), checks
// every entry and refuses ids used twice. Gives the entries of all files, in
// file order and then entry order, or the first failure as one error whose
// text begins with the file's name. Keeps no state between calls.
Result<std::vector<Entry>> Load(const DefinitionFolder& folder);

// The folder of the user's own definition files: %APPDATA%\pellarund\catalog.d
// on Windows; $XDG_CONFIG_HOME/pellarund/catalog.d, else
// ~/.config/pellarund/catalog.d, elsewhere. "" when that variable or the home
// folder is unset.
std::string UserCatalogDir(const paths::EnvLookup& env = paths::NativeEnv(),
                           paths::PathStyle style = paths::kNativeStyle);

struct Catalog {
  std::vector<Entry> entries;
  // One text per user file left out (its path, the line where one is known,
  // the loader's message), or for a user folder that could not be listed.
  std::vector<std::string> problems;
};

// The built-in files, then every "*.yaml" of the user's folder `user_dir`
// (absent or "": none) in ascending byte order of name, each under the same
// rules as Load. A user file loads whole or not at all: one that fails a
// rule, or uses an id an earlier file already used, is left out and named in
// the problems, and the others still load. Only a failure of the built-in
// files fails the call.
Result<Catalog> LoadWithUserFiles(const DefinitionFolder& builtin, const std::string& user_dir);

}  // namespace pel::catalog
