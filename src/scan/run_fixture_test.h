// Catalogue entries and result helpers shared by the scan run's tests on
// every platform and those that need POSIX to build their fixtures.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "scan/run.h"
#include "tests/testutil.h"

namespace pel::scan {

inline catalog::Entry fixedEntry(const std::string& id, std::vector<std::string> paths,
                                 const std::string& safety = "redownloadable") {
  catalog::Entry e;
  e.ID = id;
  e.Name = id + " name";
  // The other system's paths are never read.
  e.Paths[std::string_view(platform::OsKey()) == "windows" ? "linux" : "windows"] = {"%NOPE%"};
  e.Paths[platform::OsKey()] = std::move(paths);
  e.Kind = "cache";
  e.Safety = safety;
  e.IfDeleted = "gone";
  e.Verified.Source = "https://example.org/" + id;
  return e;
}

inline catalog::Entry patternEntry(const std::string& id, const std::string& dir_name,
                                   std::vector<std::string> siblings, const std::string& safety = "regenerable") {
  catalog::Entry e;
  e.ID = id;
  e.Name = id + " name";
  e.Pattern = catalog::Pattern{dir_name, std::move(siblings)};
  e.Kind = "dependencies";
  e.Safety = safety;
  e.IfDeleted = "rebuilt";
  return e;
}

// The pattern entries of the built-in catalogue that the walk cases use, in
// catalogue order.
inline std::vector<catalog::Entry> patternDefs() {
  return {
      patternEntry("comfyui-models", "models", {"comfy_extras"}, "unknown"),
      patternEntry("node-modules", "node_modules", {"package-lock.json", "yarn.lock"}, "redownloadable"),
      patternEntry("python-pycache", "__pycache__", {}),
      patternEntry("cargo-target", "target", {"Cargo.toml"}),
      patternEntry("sd-webui-models", "models", {"webui.py"}, "unknown"),
  };
}

inline void writeBytes(const std::string& path, size_t n) { pel::testing::WriteFile(path, std::string(n, 'x')); }

inline const Item* findItem(const Result& r, const std::string& path) {
  for (const Item& item : r.Items)
    if (item.Path == path) return &item;
  return nullptr;
}

inline std::vector<std::string> itemPaths(const Result& r) {
  std::vector<std::string> paths;
  for (const Item& item : r.Items) paths.push_back(item.Path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

inline Result scanRoot(const pel::testing::TempDir& tmp, std::vector<catalog::Entry> defs = patternDefs(),
                       std::vector<std::string> skip = {}) {
  Options opt;
  opt.Defs = std::move(defs);
  opt.Roots = std::vector<std::string>{tmp.path()};
  opt.Skip = std::move(skip);
  return scan::Run(opt);
}

}  // namespace pel::scan
