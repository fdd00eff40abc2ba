// The same large model file held more than once: among the items of model
// entries, files of at least 100 MB whose content is identical. A report
// only; nothing is moved for it, since removing one tool's copy breaks that
// tool's model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan/result.h"

namespace pel::scan {

inline constexpr int64_t kDuplicateMinBytes = 100LL * 1000 * 1000;

// Groups of copies, largest saving first. Files are grouped by length;
// only files whose length matches another's are digested, through the
// digest the tool wrote in the name where it names files by their SHA-256
// (Ollama's and Hugging Face's blobs), else by reading them. Names of one
// file (hard links) are one copy. progress, when given, is called with the
// bytes read so far and the bytes to read in all.
std::vector<Duplicate> FindDuplicates(const std::vector<Item>& items, const DigestProgressFn& progress = {});

// Leaves out the copies whose path gone accepts (moved away meanwhile), and
// the groups left with one copy; the savings are counted again.
void ForgetCopies(std::vector<Duplicate>& duplicates, const std::function<bool(const std::string&)>& gone);

}  // namespace pel::scan
