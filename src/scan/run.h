// One scan: the catalogue's known locations, the discovered environments,
// then the project trees below the roots; every folder becomes at most one
// item, sized by the run's one sizer, sorted largest first.
#pragma once

#include "scan/result.h"

namespace pel::scan {

// Never fails: what goes wrong becomes a warning or simply yields no item.
// Safe to call from any thread; Options.Progress is called from workers.
Report Run(const Options& options);

// Whether path, or a folder above it, holds a file named kKeepMarker: one
// status read per folder on the way up to the root.
bool KeptByMarkerAbove(const std::string& path);

}  // namespace pel::scan
