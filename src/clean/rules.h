// The clean plan's rules on their own: what may never be moved, what lies
// inside a synchronised folder, and which children of a folder are old
// enough to go. Each reads the disk or the environment afresh and changes
// nothing; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "clean/plan.h"

namespace pel::clean {

// The direct children of dir whose newest change anywhere inside lies before
// cutoff, in name order, as targets with their freshly measured sizes. Links
// and mount points among the children are passed over. A listing failure is
// returned.
Result<std::vector<Target>> OldChildren(const std::string& dir, const std::string& id, TimePoint cutoff);

// True when the absolute path must never be moved: "/" or a mount point, the
// home folder or the data folder or an ancestor of either, anything inside
// the data folder, a quarantine folder or an ancestor of one, or any path at
// all when the home or data folder cannot be determined.
bool IsProtected(const std::string& abs);

// The synchronised folder (OneDrive variables, the home folder's
// Library/CloudStorage and Library/Mobile Documents, or a folder named like a
// sync client's) that holds the absolute path; empty when none does.
std::string SyncedFolder(const std::string& abs);

}  // namespace pel::clean
