// The scan history's text: one line per item id and scan in history.jsonl,
// and the growth of a scan against an earlier one of the same roots. The
// session reads and appends the file (session::growth, session::record);
// these functions only turn text into values and back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"

namespace pel::app {

// The scope key of a scan's roots: path keys, sorted, joined by ";".
std::string Scope(const std::vector<std::string>& roots);

// Growth of result against the history text (the lines of history.jsonl),
// read in pieces of piece bytes (as the file is: any cut must do).
std::vector<Growth> GrowthFromHistory(const scan::Report& result, std::string_view history,
                                      size_t piece = std::string_view::npos);

// One history line (compact JSON, no newline).
std::string HistoryLineJson(TimePoint time, const std::string& id, int64_t bytes, const std::string& scope);

}  // namespace pel::app
