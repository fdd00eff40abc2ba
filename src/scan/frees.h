// What removing several items together gives back: a file whose names are
// spread over several of them is freed when all go, though no one of them
// alone frees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/result.h"
#include "scan/sizer.h"

namespace pel::scan {

// Indices of the paths that lie inside none of the others (the first of
// equal paths), in the order given. Their trees hold the others' files, so
// only these are counted in a sum.
std::vector<size_t> Outermost(const std::vector<std::string_view>& paths);
std::vector<size_t> Outermost(const std::vector<std::string>& paths);

// One measured tree: its bytes and its files with several names.
struct MeasuredTree {
  int64_t bytes = 0;
  const std::vector<LinkedFile>* linked = nullptr;  // may be null: none
};

// What removing all the trees frees, each file once (where a single tree's
// bytes count a small file once per name); none may lie inside another.
int64_t FreesTogether(const std::vector<MeasuredTree>& trees);

// What removing all the paths together frees now, measured afresh; paths
// inside another of them count with it.
int64_t FreesOfPaths(const std::vector<std::string>& paths);

// The sum of Frees over the cleanable items that lie inside no other
// cleanable item: the figure of a last scan that did not store one.
int64_t CleanableFreesOf(const std::vector<Item>& items);

}  // namespace pel::scan
