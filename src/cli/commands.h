// The command-line handlers (each takes the arguments after its name).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace pel::cli {

Status CmdScan(const std::vector<std::string>& args);
Status CmdClean(const std::vector<std::string>& args);
Status CmdList(const std::vector<std::string>& args);
Status CmdRestore(const std::vector<std::string>& args);
Status CmdPurge(const std::vector<std::string>& args);
Status CmdCatalog(const std::vector<std::string>& args);

}  // namespace pel::cli
