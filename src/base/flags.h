// A command's flag set, parsed the way Go's flag package does it in
// exit-on-error mode: one or two dashes, "=true"/"=false" on booleans,
// parsing stops at the first non-flag or after "--", and its messages are
// part of the command-line interface.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pel {

// A flag value that may be given more than once: values in order given,
// duplicates kept.
struct StringListValue {
  std::vector<std::string> values;
  void Set(const std::string& value) { values.push_back(value); }
  std::string String() const;
};

// Not thread-safe; built, parsed and dropped by one handler.
class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  void Bool(const std::string& name, const std::string& help, bool* target);
  void StringList(const std::string& name, const std::string& help, StringListValue* target);
  // A flag with one value; given twice, the last value wins.
  void String(const std::string& name, const std::string& help, std::string* target);

  struct Outcome {
    // Set when the process must end now: 0 after -h/-help, 2 after a bad
    // flag. The message and listing are already written to `err`.
    std::optional<int> exit_status;
    std::vector<std::string> positional;
  };
  Outcome Parse(const std::vector<std::string>& args, std::FILE* err = stderr) const;

  // Parse, ending the process on exit_status; returns the positional args.
  std::vector<std::string> ParseOrExit(const std::vector<std::string>& args) const;

  // "Usage of NAME:" and one entry per flag in name order.
  std::string Listing() const;

 private:
  struct Flag {
    std::string name;
    std::string help;
    bool* boolean = nullptr;
    StringListValue* list = nullptr;
    std::string* text = nullptr;
  };
  const Flag* Find(const std::string& name) const;

  std::string name_;
  std::vector<Flag> flags_;
};

}  // namespace pel
