// The command table and dispatch: picks the command named by the first
// argument, runs its handler, and turns the outcome into console text and a
// process exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"

namespace pel::cli {

// A handler takes the arguments after the command name. It writes its own
// output and reports failure only by returning an error.
using Handler = Status (*)(const std::vector<std::string>& args);

// One row of the command table, with the command's line of the usage text:
// "pellarund NAME ARGS" and what the command does.
struct Command {
  const char* name;
  const char* args;  // the synopsis after the name; "" for none
  const char* summary;
  Handler handler;
};

inline constexpr const char* kVersion = "0.1.1";
inline constexpr const char* kDefaultCommand = "ui";

// The usage text: the tagline, one line per row of the table in table order,
// the version line, and the note on quarantine. Summaries start in column
// 53; a synopsis too long for that puts its summary alone on the next line.
std::string UsageText(const std::vector<Command>& table);

// Runs the command line argv (argv[0] is the program) against the table
// and returns the exit status. Output goes to out and err.
int Dispatch(const std::vector<Command>& table, std::vector<std::string> argv, std::FILE* out = stdout,
             std::FILE* err = stderr);

}  // namespace pel::cli
