#include "scan/frees.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "paths/paths.h"

namespace pel::scan {

namespace {

// The path key with its separators sorting before every other character,
// so that a folder's whole subtree follows it directly in sorted order.
std::string SubtreeOrder(std::string_view path) {
  std::string key = paths::PathKey(path);
  for (char& c : key)
    if (c == '/' || c == '\\') c = '\x01';
  return key;
}

}  // namespace

std::vector<size_t> Outermost(const std::vector<std::string>& paths) {
  return Outermost(std::vector<std::string_view>(paths.begin(), paths.end()));
}

std::vector<size_t> Outermost(const std::vector<std::string_view>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (std::string_view p : paths) keys.push_back(SubtreeOrder(p));
  std::vector<size_t> order(paths.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<size_t> kept;
  const std::string* top = nullptr;
  for (size_t i : order) {
    const std::string& key = keys[i];
    const bool inside = top != nullptr && key.starts_with(*top) &&
                        (key.size() == top->size() || key[top->size()] == '\x01' || top->ends_with('\x01'));
    if (inside) continue;
    kept.push_back(i);
    top = &key;
  }
  std::sort(kept.begin(), kept.end());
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
