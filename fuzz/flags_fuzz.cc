// The flag parser, with the flags of the scan command (booleans and a
// repeatable value). The input holds the arguments separated by NUL bytes.
#include <algorithm>

#include "base/flags.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = pel::fuzz::Args(pel::fuzz::Text(data, size));
  bool json = false, all = false, all_drives = false;
  pel::StringListValue roots;
  pel::FlagSet flags("scan");
  flags.Bool("json", "print JSON (stable format)", &json);
  flags.Bool("all", "also list items under 10 MB", &all);
  flags.Bool("all-drives", "search every fixed drive", &all_drives);
  flags.StringList("root", "folder to search for projects and environments (repeatable; default: home)", &roots);
  const auto outcome = flags.Parse(args, pel::fuzz::Discard());
  const auto& rest = outcome.positional;
  pel::fuzz::Require(rest.size() <= args.size(), "more positional arguments than arguments");
  pel::fuzz::Require(std::equal(rest.begin(), rest.end(), args.end() - static_cast<std::ptrdiff_t>(rest.size())),
                     "positional arguments are not the tail of the command line");
  return 0;
}
