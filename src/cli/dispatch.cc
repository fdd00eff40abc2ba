#include "cli/dispatch.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace pel::cli {

namespace {

// Synopses are padded to this width, so that summaries line up after it.
constexpr size_t kSynopsisWidth = 52;

std::string UsageLine(const std::string& name, const std::string& args, const std::string& summary) {
  std::string line = "  pellarund " + name + (args.empty() ? "" : " " + args);
  if (line.size() < kSynopsisWidth)
    line.resize(kSynopsisWidth, ' ');
  else
    line += "\n" + std::string(kSynopsisWidth, ' ');
  return line + summary + "\n";
}

}  // namespace

std::string UsageText(const std::vector<Command>& table) {
  std::string text =
      "pellarund: see what AI and dev tools store on disk, and what's safe to remove.\n"
      "\n"
      "Usage:\n";
  for (const Command& command : table) text += UsageLine(command.name, command.args, command.summary);
  text += UsageLine("version", "", "print the version");
  return text + "\nNothing is ever deleted outside quarantine. Quarantined items are purged after 14 days.\n";
}

int Dispatch(const std::vector<Command>& table, std::vector<std::string> argv, std::FILE* out, std::FILE* err) {
  if (argv.size() < 2) {
    if (std::string(kDefaultCommand) != "ui") {
      std::fputs(UsageText(table).c_str(), err);
      return 2;
    }
    argv.resize(1);
    argv.push_back("ui");
  }
  const std::string& name = argv[1];
  for (const Command& command : table) {
    if (name != command.name) continue;
    const Status status = command.handler(std::vector<std::string>(argv.begin() + 2, argv.end()));
    std::fflush(out);
    if (!status) {
      // Messages carry names from disk and arguments: shown as text, never
      // as terminal control.
      std::fputs(("pellarund: " + EscapeUnprintableLines(status.error().message) + "\n").c_str(), err);
      return 1;
    }
    return 0;
  }
  if (name == "-h" || name == "help" || name == "--help") {
    std::fputs(UsageText(table).c_str(), out);
    return 0;
  }
  if (name == "version" || name == "--version") {
    std::fputs(fmt::format("pellarund {}\n", kVersion).c_str(), out);
    return 0;
  }
  std::fputs(fmt::format("unknown command {}\n\n{}", Quote(name), UsageText(table)).c_str(), err);
  return 2;
}

}  // namespace pel::cli
