#include "scan/frees.h"

#include <deque>
#include <unordered_map>

#include "paths/paths.h"

namespace pel::scan {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::vector<size_t> Outermost(const std::vector<std::string>& paths) {
  return Outermost(std::vector<std::string_view>(paths.begin(), paths.end()));
}

std::vector<size_t> Outermost(const std::vector<std::string_view>& paths) {
  // Each path's folders above it are looked up among the others, rather
  // than all paths sorted: a scan has thousands of items with long common
  // beginnings, and comparing those dominated the sort.
  // Most paths are their own keys; only the others are copied.
  std::deque<std::string> made;
  std::vector<std::string_view> keys;
  keys.reserve(paths.size());
  for (std::string_view p : paths) keys.push_back(paths::IsPathKey(p) ? p : made.emplace_back(paths::PathKey(p)));
  std::unordered_map<std::string_view, size_t> first;  // key -> the first path with it
  first.reserve(keys.size());
  // Only a volume's root ends in a separator once cleaned.
  bool roots = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    first.try_emplace(keys[i], i);
    roots = roots || (!keys[i].empty() && IsSeparator(keys[i].back()));
  }
  std::vector<size_t> kept;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string_view key = keys[i];
    if (first.at(key) != i) continue;
    // A folder above is the key up to a separator, without it, or with it
    // where the folder is a root.
    bool inside = false;
    for (size_t j = 0; j < key.size() && !inside; ++j)
      inside = IsSeparator(key[j]) && (first.contains(key.substr(0, j)) ||
                                       (roots && j + 1 < key.size() && first.contains(key.substr(0, j + 1))));
    if (!inside) kept.push_back(i);
  }
  return kept;
}

int64_t FreesTogether(const std::vector<MeasuredTree>& trees) {
  int64_t frees = 0;
  std::unordered_map<platform::FileKey, LinkedFile, platform::FileKeyHash> linked;
  for (const MeasuredTree& tree : trees) {
    frees += tree.bytes;
    if (tree.linked == nullptr) continue;
    for (const LinkedFile& f : *tree.linked) {
      // Counted again below, once for all the trees together.
      frees -= CountedBytes(f.size, f.met);
      auto [at, fresh] = linked.try_emplace(f.key, f);
      if (!fresh) at->second.met += f.met;
    }
  }
  // Each file once, whatever its size: this is what the disk gets back.
  for (const auto& [key, f] : linked)
    if (f.met >= f.links) frees += f.size;
  return frees;
}

int64_t FreesOfPaths(const std::vector<std::string>& paths) {
  std::vector<Measurement> measured;
  Sizer sizer;
  for (size_t i : Outermost(paths)) measured.push_back(sizer.size(paths[i]));
  std::vector<MeasuredTree> trees;
  for (const Measurement& m : measured) trees.push_back({m.bytes, &m.linked});
  return FreesTogether(trees);
}

int64_t CleanableFreesOf(const std::vector<Item>& items) {
  std::vector<std::string_view> paths;
  std::vector<const Item*> cleanable;
  for (const Item& item : items)
    if (item.cleanable) {
      paths.push_back(item.path);
      cleanable.push_back(&item);
    }
  int64_t frees = 0;
  for (size_t i : Outermost(paths)) frees += cleanable[i]->frees.value_or(cleanable[i]->bytes);
  return frees;
}

}  // namespace pel::scan
