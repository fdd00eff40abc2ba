// `pellarund catalog`: what the program knows, and from which file.
#include <fmt/printf.h>

#include "base/flags.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "catalog/catalog.h"
#include "cli/commands.h"

namespace pel::cli {

namespace {

// User entries show their file as it stands; built-in ones get a prefix so the two kinds cannot be
// confused.
std::string FileLabel(const catalog::Entry& e) { return e.user_file ? e.file : "built-in " + e.file; }

void WriteStrings(JsonWriter& out, const std::vector<std::string>& texts) {
  out.BeginArray();
  for (const std::string& text : texts) out.String(text);
  out.EndArray();
}

// Writes one entry as an object, with the members always in the same order: the text fields,
// builtin, then either pattern or paths, then env_override and verified.
void WriteEntry(JsonWriter& out, const catalog::Entry& e) {
  out.BeginObject();
  // Pairs of key and pointer keep the member order in one place without copying the strings.
  const std::pair<const char*, const std::string*> texts[] = {{"id", &e.id},         {"name", &e.name},
                                                              {"tool", &e.tool},     {"kind", &e.kind},
                                                              {"safety", &e.safety}, {"if_deleted", &e.if_deleted},
                                                              {"file", &e.file}};
  for (const auto& [key, text] : texts) {
    out.Key(key);
    out.String(*text);
  }
  out.Key("builtin");
  // builtin is the inverse of user_file.
  out.Bool(!e.user_file);
  // A pattern entry has no fixed paths to resolve, so the pattern is written instead.
  if (e.pattern) {
    out.Key("pattern");
    out.BeginObject();
    out.Key("dir_name");
    out.String(e.pattern->dir_name);
    out.Key("siblings");
    WriteStrings(out, e.pattern->siblings);
    out.EndObject();
  } else {
    // Where the entry looks on this machine, which is what a user checks.
    out.Key("paths");
    WriteStrings(out, e.ResolvedPaths());
  }
  out.Key("env_override");
  out.String(e.env_override);
  out.Key("verified");
  out.BeginObject();
  const std::pair<const char*, const std::string*> verified[] = {
      {"by", &e.verified.by}, {"on", &e.verified.on}, {"version", &e.verified.version}, {"source", &e.verified.source}};
  for (const auto& [key, text] : verified) {
    out.Key(key);
    out.String(*text);
  }
  out.EndObject();
  out.EndObject();
}

void PrintJson(const catalog::Catalog& loaded, const std::string& user_dir) {
  std::string text;
  // The whole document is built in memory and printed at once, ending with a newline.
  JsonWriter out(text, 2);
  out.BeginObject();
  out.Key("user_dir");
  out.String(user_dir);
  out.Key("entries");
  out.BeginArray();
  for (const catalog::Entry& e : loaded.entries) WriteEntry(out, e);
  out.EndArray();
  out.Key("problems");
  WriteStrings(out, loaded.problems);
  out.EndObject();
  std::fputs((text + "\n").c_str(), stdout);
}

void PrintText(const catalog::Catalog& loaded, const std::string& user_dir) {
  int own = 0;
  for (const catalog::Entry& e : loaded.entries) {
    // The bool adds one for each entry read from the user's own files.
    own += e.user_file;
    // The id and file label are escaped because they come from catalogue files and may hold
    // control characters.
    std::fputs(fmt::sprintf("%-28s %-14s %-15s %s\n", EscapeUnprintable(e.id), e.kind, e.safety,
                            EscapeUnprintable(FileLabel(e)))
                   .c_str(),
               stdout);
  }
  // An empty user folder means the home folder is unknown, and the line says so instead of
  // printing nothing.
  std::fputs(fmt::sprintf("%d entries, %d from your own files in %s.\n", loaded.entries.size(), own,
                          user_dir.empty() ? "(no folder: the home folder is unknown)" : EscapeUnprintable(user_dir))
                 .c_str(),
             stdout);
}

}  // namespace

Status CmdCatalog(const std::vector<std::string>& args) {
  bool as_json = false;
  FlagSet flags("catalog");
  flags.Bool("json", "print JSON", &as_json);
  const std::vector<std::string> extra = flags.ParseOrExit(args);
  // A stray argument is rejected with the usage line, quoting the first one.
  if (!extra.empty()) return Fail("usage: pellarund catalog [--json] (" + Quote(extra[0]) + " is not a flag)");
  const std::string user_dir = catalog::UserCatalogDir();
  // A load that fails is returned as the command's error; problems with single files are collected
  // in the catalogue instead.
  PEL_ASSIGN_OR_RETURN(catalog::Catalog loaded, catalog::LoadWithUserFiles(catalog::BuiltinFolder(), user_dir));
  // Reported on standard error like every other command's, so that --json
  // stays one document.
  for (const std::string& problem : loaded.problems)
    std::fputs(("catalogue file skipped: " + EscapeUnprintableLines(problem) + "\n").c_str(), stderr);
  // Standard output carries only the listing, in one of the two forms.
  if (as_json) {
    PrintJson(loaded, user_dir);
  } else {
    PrintText(loaded, user_dir);
  }
  return Ok();
}

}  // namespace pel::cli
