#include "catalog/catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "catalog/decode.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "platform/listing.h"

namespace pel::catalog {

namespace {

// The language of "^[a-z0-9]+(-[a-z0-9]+)*$": groups of lower-case ASCII
// letters and digits joined by single hyphens.
bool kebabCase(std::string_view id) {
  if (id.empty() || id.front() == '-' || id.back() == '-') return false;
  char previous = 0;
  for (const char c : id) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word && c != '-') return false;
    if (c == '-' && previous == '-') return false;
    previous = c;
  }
  return true;
}

// The first broken rule of one entry, in a fixed order, so that the same
// mistake always gives the same message.
Status validate(const Entry& e) {
  if (!kebabCase(e.ID)) return Fail("id must be kebab-case");
  if (e.Name.empty()) return Fail("missing name");
  if (e.Paths.empty() == !e.Pattern.has_value()) return Fail("needs exactly one of paths or pattern");
  if (e.Pattern && e.Pattern->DirName.empty()) return Fail("pattern needs dir_name");
  if (!IsKind(e.Kind)) return Fail(fmt::format("unknown kind {}", Quote(e.Kind)));
  if (!IsSafety(e.Safety)) return Fail(fmt::format("unknown safety {}", Quote(e.Safety)));
  if (e.IfDeleted.empty()) return Fail("missing if_deleted");
  if (MovableSafety(e.Safety) && e.Verified.Source.empty()) return Fail(e.Safety + " needs verified.source");
  if (e.Safety != "unknown" && (e.Verified.By.empty() || e.Verified.On.empty()))
    return Fail("needs verified.by and verified.on");
  if (e.Dedupe && e.Kind != "model") return Fail("dedupe is only allowed for kind model");
  if (e.CleanOlderThanDays < 0) return Fail("clean_older_than_days must be positive");
  for (const auto& [key, list] : e.Paths) {
    if (!IsOsKey(key)) return Fail(fmt::format("unknown OS {} in paths", Quote(key)));
  }
  return Ok();
}

// The glob "*.yaml", case counting.
bool definitionFileName(std::string_view name) { return name.ends_with(".yaml"); }

}  // namespace

Result<std::vector<std::string>> EmbeddedFolder::names() const {
  std::vector<std::string> out;
  for (const EmbeddedFile& f : files_) out.emplace_back(f.name);
  return out;
}

Result<std::string> EmbeddedFolder::read(const std::string& name) const {
  for (const EmbeddedFile& f : files_) {
    if (f.name == name) return std::string(f.data);
  }
  return Fail(fmt::format("open {}: file does not exist", name), ErrorKind::NotExist);
}

Result<std::vector<std::string>> DiskFolder::names() const {
  PEL_ASSIGN_OR_RETURN(std::vector<platform::ListedEntry> listing,
                       platform::ListDir(path_, platform::ListDetail::Names).Complete());
  std::vector<std::string> out;
  for (platform::ListedEntry& d : listing) {
    if (d.type == platform::FileType::Regular || d.type == platform::FileType::Symlink)
      out.push_back(std::move(d.name));
  }
  return out;
}

Result<std::string> DiskFolder::read(const std::string& name) const {
  return platform::ReadFile(paths::JoinPath(path_, name));
}

namespace {

// The "*.yaml" names of a folder in ascending byte order (std::string
// compares bytes as unsigned char).
Result<std::vector<std::string>> definitionNames(const DefinitionFolder& folder) {
  PEL_ASSIGN_OR_RETURN(std::vector<std::string> names, folder.names());
  std::erase_if(names, [](const std::string& n) { return !definitionFileName(n); });
  std::sort(names.begin(), names.end());
  return names;
}

// One file read, decoded and checked, its entries' Tool and File filled in.
// Errors begin with `label`; with `lines`, a broken rule also names the line
// of its entry, which a user editing the file needs and the built-in files
// never show.
Result<std::vector<Entry>> loadFile(const DefinitionFolder& folder, const std::string& name, const std::string& label,
                                    bool lines) {
  PEL_ASSIGN_OR_RETURN(std::string text, folder.read(name));
  Result<DefinitionFile> file = DecodeDefinitionFile(text);
  if (!file) return Wrap(label, file.error());
  if (file->tool.empty()) return Fail(label + ": missing tool");
  for (size_t i = 0; i < file->entries.size(); ++i) {
    Entry& e = file->entries[i];
    e.Tool = file->tool;
    e.File = label;
    if (Status valid = validate(e); !valid) {
      const std::string where = lines ? fmt::format("line {}: ", file->entryLines[i]) : "";
      return Fail(fmt::format("{}: {}{}: {}", label, where, e.ID, valid.error().message));
    }
  }
  return std::move(file->entries);
}

// Claims each id of a file's entries for it; refuses the first id some file
// already claimed, naming that file. Claims nothing on refusal.
Status claimIds(const std::vector<Entry>& entries, const std::string& label,
                std::map<std::string, std::string>& first_file) {
  std::map<std::string, std::string> claimed = first_file;
  for (const Entry& e : entries) {
    const auto [used, fresh] = claimed.emplace(e.ID, label);
    if (!fresh) return Fail(fmt::format("{}: id {} already used in {}", label, Quote(e.ID), used->second));
  }
  first_file = std::move(claimed);
  return Ok();
}

}  // namespace

Result<std::vector<Entry>> Load(const DefinitionFolder& folder) {
  PEL_ASSIGN_OR_RETURN(std::vector<std::string> names, definitionNames(folder));
  std::map<std::string, std::string> first_file;  // id -> file that used it first
  std::vector<Entry> out;
  for (const std::string& name : names) {
    PEL_ASSIGN_OR_RETURN(std::vector<Entry> entries, loadFile(folder, name, name, false));
    PEL_TRY(claimIds(entries, name, first_file));
    std::move(entries.begin(), entries.end(), std::back_inserter(out));
  }
  return out;
}

std::string UserCatalogDir(const paths::EnvLookup& env, paths::PathStyle style) {
  if (style == paths::PathStyle::Windows) return paths::Expand("%APPDATA%\\pellarund\\catalog.d", env, style);
  // An unset or relative XDG_CONFIG_HOME falls back to ~/.config.
  return paths::Expand("%XDG_CONFIG_HOME%/pellarund/catalog.d", env, style);
}

Result<Catalog> LoadWithUserFiles(const DefinitionFolder& builtin, const std::string& user_dir) {
  Catalog out;
  PEL_ASSIGN_OR_RETURN(out.entries, Load(builtin));
  std::map<std::string, std::string> first_file;
  for (const Entry& e : out.entries) first_file.emplace(e.ID, "built-in " + e.File);
  if (user_dir.empty()) return out;

  const DiskFolder folder(user_dir);
  Result<std::vector<std::string>> names = definitionNames(folder);
  if (!names) {
    if (names.error().kind != ErrorKind::NotExist) out.problems.push_back(user_dir + ": " + names.error().message);
    return out;
  }
  for (const std::string& name : *names) {
    const std::string path = paths::JoinPath(user_dir, name);
    Result<std::vector<Entry>> entries = loadFile(folder, name, path, true);
    Status claimed = entries ? claimIds(*entries, path, first_file) : Status(std::unexpected(entries.error()));
    if (!claimed) {
      out.problems.push_back(claimed.error().message);
      continue;
    }
    for (Entry& e : *entries) {
      e.UserFile = true;
      out.entries.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace pel::catalog
