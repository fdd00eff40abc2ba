#include "platform/process.h"

#include <system_error>
#include <thread>

#include "platform/system.h"

namespace pel::platform {

void StartDetached(std::vector<CommandLine> alternatives) {
  try {
    std::thread([alternatives = std::move(alternatives)] {
      for (const CommandLine& command : alternatives) {
        if (command.empty()) continue;
        const std::string program = FindProgram(command.front(), GetEnv("PATH"));
        if (program.empty()) continue;
        auto child = StartProcess(program, std::vector<std::string>(command.begin() + 1, command.end()));
        if (child && WaitProcess(*child)) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: nothing is started, as when the program is missing.
  }
}

}  // namespace pel::platform
