// `pellarund catalog`: what the program knows, and from which file.
#include <fmt/printf.h>

#include "base/flags.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "catalog/catalog.h"
#include "cli/commands.h"

namespace pel::cli {

namespace {

std::string fileLabel(const catalog::Entry& e) { return e.UserFile ? e.File : "built-in " + e.File; }

void writeStrings(JsonWriter& out, const std::vector<std::string>& texts) {
  out.BeginArray();
  for (const std::string& text : texts) out.String(text);
  out.EndArray();
}

void writeEntry(JsonWriter& out, const catalog::Entry& e) {
  out.BeginObject();
  const std::pair<const char*, const std::string*> texts[] = {{"id", &e.ID},         {"name", &e.Name},
                                                              {"tool", &e.Tool},     {"kind", &e.Kind},
                                                              {"safety", &e.Safety}, {"if_deleted", &e.IfDeleted},
                                                              {"file", &e.File}};
  for (const auto& [key, text] : texts) {
    out.Key(key);
    out.String(*text);
  }
  out.Key("builtin");
  out.Bool(!e.UserFile);
  if (e.Pattern) {
    out.Key("pattern");
    out.BeginObject();
    out.Key("dir_name");
    out.String(e.Pattern->DirName);
    out.Key("siblings");
    writeStrings(out, e.Pattern->Siblings);
    out.EndObject();
  } else {
    // Where the entry looks on this machine, which is what a user checks.
    out.Key("paths");
    writeStrings(out, e.ResolvedPaths());
  }
  out.Key("env_override");
  out.String(e.EnvOverride);
  out.Key("verified");
  out.BeginObject();
  const std::pair<const char*, const std::string*> verified[] = {{"by", &e.Verified.By},
                                                                 {"on", &e.Verified.On},
                                                                 {"version", &e.Verified.Version},
                                                                 {"source", &e.Verified.Source}};
  for (const auto& [key, text] : verified) {
    out.Key(key);
    out.String(*text);
  }
  out.EndObject();
  out.EndObject();
}

void printJson(const catalog::Catalog& loaded, const std::string& user_dir) {
  std::string text;
  JsonWriter out(text, 2);
  out.BeginObject();
  out.Key("user_dir");
  out.String(user_dir);
  out.Key("entries");
  out.BeginArray();
  for (const catalog::Entry& e : loaded.entries) writeEntry(out, e);
  out.EndArray();
  out.Key("problems");
  writeStrings(out, loaded.problems);
  out.EndObject();
  std::fputs((text + "\n").c_str(), stdout);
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
