// Catalogue entries and result helpers shared by the scan run's tests on
// every platform and those that need POSIX to build their fixtures.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "envs/packages.h"
#include "paths/paths.h"
#include "platform/system.h"
#include "scan/run.h"
#include "tests/testutil.h"

namespace pel::scan {

inline catalog::Entry FixedEntry(const std::string& id, std::vector<std::string> paths,
                                 const std::string& safety = "redownloadable") {
  catalog::Entry e;
  e.id = id;
  e.name = id + " name";
  // The other system's paths are never read.
  e.paths[std::string_view(platform::OsKey()) == "windows" ? "linux" : "windows"] = {"%NOPE%"};
  e.paths[platform::OsKey()] = std::move(paths);
  e.kind = "cache";
  e.safety = safety;
  e.if_deleted = "gone";
  e.verified.source = "https://example.org/" + id;
  return e;
}

inline catalog::Entry PatternEntry(const std::string& id, const std::string& dir_name,
                                   std::vector<std::string> siblings, const std::string& safety = "regenerable") {
  catalog::Entry e;
  e.id = id;
  e.name = id + " name";
  e.pattern = catalog::Pattern{dir_name, std::move(siblings)};
  e.kind = "dependencies";
  e.safety = safety;
  e.if_deleted = "rebuilt";
  return e;
}

// The pattern entries of the built-in catalogue that the walk cases use, in
// catalogue order.
inline std::vector<catalog::Entry> PatternDefs() {
  return {
      PatternEntry("comfyui-models", "models", {"comfy_extras"}, "unknown"),
      PatternEntry("node-modules", "node_modules", {"package-lock.json", "yarn.lock"}, "redownloadable"),
      PatternEntry("python-pycache", "__pycache__", {}),
      PatternEntry("cargo-target", "target", {"Cargo.toml"}),
      PatternEntry("sd-webui-models", "models", {"webui.py"}, "unknown"),
  };
}

inline void WriteBytes(const std::string& path, size_t n) { pel::testing::WriteFile(path, std::string(n, 'x')); }

inline const Item* FindItem(const Report& r, const std::string& path) {
  for (const Item& item : r.items)
    if (item.path == path) return &item;
  return nullptr;
}

inline std::vector<std::string> ItemPaths(const Report& r) {
  std::vector<std::string> paths;
  for (const Item& item : r.items) paths.push_back(item.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

inline Report ScanRoot(const pel::testing::TempDir& tmp, std::vector<catalog::Entry> defs = PatternDefs(),
                       std::vector<std::string> skip = {}) {
  Options opt;
  opt.defs = std::move(defs);
  opt.roots = std::vector<std::string>{tmp.Path()};
  opt.skip = std::move(skip);
  return scan::Run(opt);
}

// The packages a scan gave an environment item against what the package
// reader gives the same folder on its own, as "name version bytes" lines;
// empty when they agree. The environment is scanned both ways a scan finds
// one: walked (it holds pyvenv.cfg) and discovered in a manager's folder.
inline std::string PackagesDiffer(const std::string& env) {
  auto lines = [](const std::vector<envs::Package>& packages) {
    std::string out;
    for (const auto& p : packages) out += p.name + " " + p.version + " " + std::to_string(p.bytes) + "\n";
    return out;
  };
  const std::string want = lines(envs::Packages(env));
  const Report walked = scan::Run({.roots = std::vector<std::string>{paths::ParentDir(env)}});
  const Report found = scan::Run({.envs = {{env, "conda"}}});
  std::string diff;
  for (const Report* r : {&walked, &found}) {
    const Item* item = FindItem(*r, env);
    if (item == nullptr || !item->env) return "no environment item at " + env;
    if (const std::string got = lines(item->env->packages); got != want)
      diff += (r == &walked ? "walked:\n" : "found:\n") + got + "the reader:\n" + want;
  }
  return diff;
}

}  // namespace pel::scan
