/*
 * Builds Windows command lines with the C run-time's quoting rules. It also tries a list of
 * commands in turn on a detached thread: each command is looked up with FindProgram, started, and
 * waited for, until one exits with status 0.
 */
#include "platform/process.h"

#include <system_error>
#include <thread>

namespace pel::platform {

std::string WindowsCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    // An empty argument must be quoted, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are doubled only where a quote follows them.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

void StartDetached(std::vector<CommandLine> alternatives, std::string search_path) {
  try {
    // The thread owns moved copies of both arguments, because the caller returns at once.
    std::thread([alternatives = std::move(alternatives), search_path = std::move(search_path)] {
      for (const CommandLine& command : alternatives) {
        if (command.empty()) continue;
        const std::string program = FindProgram(command.front(), search_path);
        if (program.empty()) continue;
        auto child = StartProcess(program, std::vector<std::string>(command.begin() + 1, command.end()));
        // The thread returns only on exit status 0; a start failure or a failure status falls
        // through to the next command line.
        if (child && WaitProcess(*child)) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: nothing is started, as when the program is missing.
  }
}

}  // namespace pel::platform
