// `pellarund catalog`: what the program knows, and from which file.
#include <fmt/printf.h>

#include <nlohmann/json.hpp>

#include "base/flags.h"
#include "base/strings.h"
#include "catalog/catalog.h"
#include "cli/commands.h"

namespace pel::cli {

namespace {

using json = nlohmann::ordered_json;

std::string fileLabel(const catalog::Entry& e) { return e.UserFile ? e.File : "built-in " + e.File; }

json entryJson(const catalog::Entry& e) {
  json out;
  out["id"] = e.ID;
  out["name"] = e.Name;
  out["tool"] = e.Tool;
  out["kind"] = e.Kind;
  out["safety"] = e.Safety;
  out["if_deleted"] = e.IfDeleted;
  out["file"] = e.File;
  out["builtin"] = !e.UserFile;
  if (e.Pattern) {
    out["pattern"] = {{"dir_name", e.Pattern->DirName}, {"siblings", e.Pattern->Siblings}};
  } else {
    // Where the entry looks on this machine, which is what a user checks.
    out["paths"] = e.ResolvedPaths();
  }
  out["env_override"] = e.EnvOverride;
  out["verified"] = {
      {"by", e.Verified.By}, {"on", e.Verified.On}, {"version", e.Verified.Version}, {"source", e.Verified.Source}};
  return out;
}

void printJson(const catalog::Catalog& loaded, const std::string& user_dir) {
  json out;
  out["user_dir"] = user_dir;
  out["entries"] = json::array();
  for (const catalog::Entry& e : loaded.entries) out["entries"].push_back(entryJson(e));
  out["problems"] = loaded.problems;
  std::fputs((out.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
}

void printText(const catalog::Catalog& loaded, const std::string& user_dir) {
  int own = 0;
  for (const catalog::Entry& e : loaded.entries) {
    own += e.UserFile;
    std::fputs(fmt::sprintf("%-28s %-14s %-15s %s\n", EscapeUnprintable(e.ID), e.Kind, e.Safety,
                            EscapeUnprintable(fileLabel(e)))
                   .c_str(),
               stdout);
  }
  std::fputs(fmt::sprintf("%d entries, %d from your own files in %s.\n", loaded.entries.size(), own,
                          user_dir.empty() ? "(no folder: the home folder is unknown)" : EscapeUnprintable(user_dir))
                 .c_str(),
             stdout);
}

}  // namespace

Status cmdCatalog(const std::vector<std::string>& args) {
  bool as_json = false;
  FlagSet flags("catalog");
  flags.Bool("json", "print JSON", &as_json);
  const std::vector<std::string> extra = flags.ParseOrExit(args);
  if (!extra.empty()) return Fail("usage: pellarund catalog [--json] (" + Quote(extra[0]) + " is not a flag)");
  const std::string user_dir = catalog::UserCatalogDir();
  PEL_ASSIGN_OR_RETURN(catalog::Catalog loaded, catalog::LoadWithUserFiles(catalog::BuiltinFolder(), user_dir));
  // Reported on standard error like every other command's, so that --json
  // stays one document.
  for (const std::string& problem : loaded.problems)
    std::fputs(("catalogue file skipped: " + EscapeUnprintableLines(problem) + "\n").c_str(), stderr);
  if (as_json) {
    printJson(loaded, user_dir);
  } else {
    printText(loaded, user_dir);
  }
  return Ok();
}

}  // namespace pel::cli
