// Entry point: the command table and dispatch.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dispatch.h"
#include "cli/ui.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  using namespace pel;
  // In the order of the usage text.
  static const std::vector<cli::Command> kCommands = {
      {"scan",
       "[--json] [--all] [--all-drives] [--root DIR]... [--exclude GLOB]... [--older-than AGE] [--min-size SIZE]",
       "find and explain what's on disk", cli::CmdScan},
      {"clean", "[--yes] [--dry-run] (PATH... | --id ID [--older-than AGE] [--min-size SIZE])",
       "move cleanable items to quarantine", cli::CmdClean},
      {"quarantine", "", "list quarantined items", cli::CmdList},
      {"restore", "ID...", "put quarantined items back", cli::CmdRestore},
      {"purge", "[--all] [--yes]", "delete quarantined items (default: older than 14 days)", cli::CmdPurge},
      {"catalog", "[--json]", "list what the program knows, with each entry's file", cli::CmdCatalog},
      {"ui", "[--no-window]", "open the desktop app", cli::CmdUi},
  };
  return cli::Dispatch(kCommands, platform::ProgramArguments(argc, argv));
}
