#include "base/flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/strings.h"

namespace pel {

std::string StringListValue::String() const { return Join(values, ","); }

void FlagSet::Bool(const std::string& name, const std::string& help, bool* target) {
  flags_.push_back({name, help, target, nullptr});
}

void FlagSet::StringList(const std::string& name, const std::string& help, StringListValue* target) {
  flags_.push_back({name, help, nullptr, target});
}

void FlagSet::String(const std::string& name, const std::string& help, std::string* target) {
  flags_.push_back({name, help, nullptr, nullptr, target});
}

const FlagSet::Flag* FlagSet::Find(const std::string& name) const {
  for (const Flag& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

std::string FlagSet::Listing() const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string text = fmt::format("Usage of {}:\n", name_);
  for (const Flag* f : sorted) {
    text += "  -" + f->name + (f->boolean ? "" : " value") + "\n";
    text += "    \t" + f->help + "\n";
  }
  return text;
}

namespace {

// The spellings strconv.ParseBool accepts.
std::optional<bool> ParseBool(const std::string& text) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue)
    if (text == t) return true;
  for (const char* f : kFalse)
    if (text == f) return false;
  return std::nullopt;
}

}  // namespace

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args, std::FILE* err) const {
  Outcome outcome;
  const auto fail = [&](const std::string& message) {
    std::fputs((message + "\n" + Listing()).c_str(), err);
    outcome.exit_status = 2;
    return outcome;
  };
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + EscapeUnprintable(arg));
    ++i;
    std::optional<std::string> value;
    if (const auto eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const Flag* flag = Find(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        std::fputs(Listing().c_str(), err);
        outcome.exit_status = 0;
        return outcome;
      }
      return fail("flag provided but not defined: -" + EscapeUnprintable(name));
    }
    if (flag->boolean) {
      if (!value) {
        *flag->boolean = true;
      } else if (auto parsed = ParseBool(*value)) {
        *flag->boolean = *parsed;
      } else {
        return fail(fmt::format("invalid boolean value {} for -{}: parse error", Quote(*value), name));
      }
      continue;
    }
    if (!value && i < args.size()) value = args[i++];
    if (!value) return fail("flag needs an argument: -" + name);
    if (flag->text)
      *flag->text = *value;
    else
      flag->list->Set(*value);
  }
  outcome.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return outcome;
}

std::vector<std::string> FlagSet::ParseOrExit(const std::vector<std::string>& args) const {
  Outcome outcome = Parse(args);
  if (outcome.exit_status) {
    std::fflush(stdout);
    std::exit(*outcome.exit_status);
  }
  return std::move(outcome.positional);
}

}  // namespace pel
