// Child processes: programs found on the search path, started with an
// argument vector (never through a shell), and waited for.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace pel::platform {

// A started child process. It stays a child until WaitProcess has seen it end.
struct ChildProcess {
  long id = 0;
};

// Full path of the first executable file named name in the folders of
// search_path (the PATH form: folders joined by ':' on POSIX, ';' on
// Windows); empty when there is none. Only absolute folders are searched:
// an empty or relative entry (which a shell takes for the working folder)
// is skipped, so an empty search path finds nothing.
std::string FindProgram(const std::string& name, const std::string& search_path);

// True when path is a regular file the user may execute.
bool IsExecutable(const std::string& path);

// Starts program (a path) with args as its arguments after the program's
// own name, in this program's environment, with its standard streams on the
// null device. Fails when the program cannot be started.
Result<ChildProcess> StartProcess(const std::string& program, const std::vector<std::string>& args);

// Blocks until the child ends. Safe on any thread; call it once per child.
// True when it exited with status 0.
bool WaitProcess(ChildProcess child);

// The command line Windows programs parse back into args (the C run-time's
// rules): an argument holding no blank, tab, newline or quote, and not
// empty, goes as it is; any other is quoted, with each quote escaped by a
// backslash and the backslashes before a quote (or the closing quote)
// doubled.
std::string WindowsCommandLine(const std::vector<std::string>& args);

// One program and its arguments; the program is a path, or a name looked
// up in the folders given with it.
using CommandLine = std::vector<std::string>;

// Starts the first command line and returns at once, never waiting for any
// program: a thread of its own waits for each child (so none is left a
// zombie), and when a program cannot be started, or ends with a failure
// status, it starts the next command line. Program names are looked up in
// search_path (FindProgram). Failures are not reported.
void StartDetached(std::vector<CommandLine> alternatives, std::string search_path);

}  // namespace pel::platform
