// The command-line handlers (each takes the arguments after its name).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace pel::cli {

Status cmdScan(const std::vector<std::string>& args);
Status cmdClean(const std::vector<std::string>& args);
Status cmdList(const std::vector<std::string>& args);
Status cmdRestore(const std::vector<std::string>& args);
Status cmdPurge(const std::vector<std::string>& args);
Status cmdCatalog(const std::vector<std::string>& args);

}  // namespace pel::cli
