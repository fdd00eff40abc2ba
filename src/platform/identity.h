// The identity of a folder whatever path reaches it: the device and file id
// of what the path resolves to, links followed. Two texts that name one
// folder through different links have the same identity.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/listing.h"

namespace pel::platform {

// Device and inode (volume serial and file index on Windows) of what path
// resolves to. Fails like a status read when it does not exist.
Result<FileKey> ResolvedIdentity(const std::string& path);

}  // namespace pel::platform
