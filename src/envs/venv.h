// What a walk that found a virtual environment already knows of it: the
// folder above it was listed on the way down, so judging the environment
// need not list that folder again.
#pragma once

#include <string>
#include <vector>

#include "envs/envs.h"
#include "platform/folder.h"
#include "platform/listing.h"

namespace pel::envs {

// Whether a folder's entries name a dependency file that makes a virtual
// environment beside them reproducible: one of the fixed names (compared as
// the file system compares names), or a name matching requirements*.txt
// (case counts).
bool HoldsDependencyFile(const std::vector<platform::ListedEntry>& entries);
// The same test of one entry's name, for a caller that passes over a
// listing once for several things.
bool NamesDependencyFile(const std::string& name);

// Inspect(&env, dir, "venv"), with what HoldsDependencyFile told of the
// listing of the folder above dir.
Assessment InspectVenv(const platform::Folder& env, const std::string& dir, bool parent_holds_dependency_file,
                       PackageSource packages = PackageSource::Read);

}  // namespace pel::envs
