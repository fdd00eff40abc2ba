// The installed packages of one environment, read from its *.dist-info
// folders and their install records. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "envs/envs.h"
#include "platform/folder.h"

namespace pel::envs {

// Installed packages of an environment (lib/python*/site-packages and
// Lib/site-packages), largest first; equal sizes keep their listing order.
std::vector<Package> Packages(const std::string& env_dir);
// The same for an environment folder opened already: every read is made
// relative to it.
std::vector<Package> Packages(const platform::Folder& env);

// Sum of the third column of an install record (comma-separated, quoted
// fields allowed), up to the first malformed row; 0 when it cannot be opened.
int64_t RecordBytes(const std::string& record_path);

}  // namespace pel::envs
