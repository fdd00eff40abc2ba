// The process environment: variables, processors, time zone, terminals.
// Every function here is safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"

namespace pel::platform {

// Makes the standard streams ready and gives the program's arguments as
// UTF-8 text. On Windows, where the program is a windowed one, it attaches
// to the console of the program that started it (when there is one and its
// streams were not handed over otherwise) and sets that console to UTF-8
// with escape sequences on. Called once, first thing in main.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Value of an environment variable; empty when unset (empty counts as unset
// everywhere in this program). Names are case-sensitive on POSIX and
// case-insensitive on Windows.
std::string GetEnv(const std::string& name);

// The platform's name for the home-folder variable ("HOME" / "USERPROFILE").
const char* HomeVariable();

// The platform's key in catalogue path tables: "linux", "macos" or "windows".
const char* OsKey();

// Logical processors the system reports (at least 1).
int LogicalProcessors();

// Local time zone offset, in seconds east of UTC, at that instant.
int LocalUtcOffsetSeconds(TimePoint t);

// True when the standard stream (0, 1 or 2) is a terminal.
bool IsTerminal(int stream);

// The system's own folders a scan of whole drives never walks into.
std::vector<std::string> SystemFolders();

// The current working folder, or nullopt when it cannot be read.
std::optional<std::string> WorkingDir();

}  // namespace pel::platform
