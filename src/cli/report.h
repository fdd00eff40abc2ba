// The scan command's text report for a person.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/session.h"
#include "scan/result.h"

namespace pel::cli {

// Writes text as it is, NUL bytes included.
void Put(std::FILE* out, const std::string& text);

// "Changed since Tue Oct 20:" and one line per record; nothing when empty.
void PrintGrowth(std::FILE* out, const std::vector<app::Growth>& changes);

// Items (hiding those under 10 MB unless all), shared packages, totals,
// warnings and the hint. Sizes through human, ages through ago against the
// scan's own time.
void PrintReport(std::FILE* out, bool all, const scan::Report& result);

// "Held more than once:" and each group of identical large model files,
// with how to remove a model the right way; nothing when there is none.
void PrintDuplicates(std::FILE* out, const std::vector<scan::Duplicate>& duplicates);

// Package versions installed in several environments whose single copy
// would free at least 50 MiB.
void PrintSharedPackages(std::FILE* out, const std::vector<scan::Item>& items);

}  // namespace pel::cli
