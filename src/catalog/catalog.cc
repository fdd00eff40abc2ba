#include "catalog/catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <thread>

#include "base/strings.h"
#include "catalog/decode.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "platform/listing.h"

namespace pel::catalog {

namespace {

// The language of "^[a-z0-9]+(-[a-z0-9]+)*$": groups of lower-case ASCII
// letters and digits joined by single hyphens.
bool KebabCase(std::string_view id) {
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
Status Validate(const Entry& e) {
  if (!KebabCase(e.id)) return Fail("id must be kebab-case");
  if (e.name.empty()) return Fail("missing name");
  if (e.paths.empty() == !e.pattern.has_value()) return Fail("needs exactly one of paths or pattern");
  if (e.pattern && e.pattern->dir_name.empty()) return Fail("pattern needs dir_name");
  if (!IsKind(e.kind)) return Fail(fmt::format("unknown kind {}", Quote(e.kind)));
  if (!IsSafety(e.safety)) return Fail(fmt::format("unknown safety {}", Quote(e.safety)));
  if (e.if_deleted.empty()) return Fail("missing if_deleted");
  if (MovableSafety(e.safety) && e.verified.source.empty()) return Fail(e.safety + " needs verified.source");
  if (e.safety != "unknown" && (e.verified.by.empty() || e.verified.on.empty()))
    return Fail("needs verified.by and verified.on");
  if (e.dedupe && e.kind != "model") return Fail("dedupe is only allowed for kind model");
  if (e.clean_older_than_days < 0) return Fail("clean_older_than_days must be positive");
  for (const auto& [key, list] : e.paths) {
    if (!IsOsKey(key)) return Fail(fmt::format("unknown OS {} in paths", Quote(key)));
  }
  return Ok();
}

// The glob "*.yaml", case counting.
bool DefinitionFileName(std::string_view name) { return name.ends_with(".yaml"); }

}  // namespace

Result<std::vector<std::string>> EmbeddedFolder::Names() const {
  std::vector<std::string> out;
  for (const EmbeddedFile& f : files_) out.emplace_back(f.name);
  return out;
}

Result<std::string> EmbeddedFolder::Read(const std::string& name) const {
  for (const EmbeddedFile& f : files_) {
    if (f.name == name) return std::string(f.data);
  }
  return Fail(fmt::format("open {}: file does not exist", name), ErrorKind::NotExist);
}

Result<std::vector<std::string>> DiskFolder::Names() const {
  PEL_ASSIGN_OR_RETURN(std::vector<platform::ListedEntry> listing,
                       platform::ListDir(path_, platform::ListDetail::Names).Complete());
  std::vector<std::string> out;
  for (platform::ListedEntry& d : listing) {
    if (d.type == platform::FileType::Regular || d.type == platform::FileType::Symlink)
      out.push_back(std::move(d.name));
  }
  return out;
}

Result<std::string> DiskFolder::Read(const std::string& name) const {
  return platform::ReadFile(paths::JoinPath(path_, name));
}

namespace {

// The "*.yaml" names of a folder in ascending byte order (std::string
// compares bytes as unsigned char).
Result<std::vector<std::string>> DefinitionNames(const DefinitionFolder& folder) {
  PEL_ASSIGN_OR_RETURN(std::vector<std::string> names, folder.Names());
  std::erase_if(names, [](const std::string& n) { return !DefinitionFileName(n); });
  std::sort(names.begin(), names.end());
  return names;
}

// One file read, decoded and checked, its entries' Tool and File filled in.
// Errors begin with `label`; with `lines`, a broken rule also names the line
// of its entry, which a user editing the file needs and the built-in files
// never show.
Result<std::vector<Entry>> LoadFile(const DefinitionFolder& folder, const std::string& name, const std::string& label,
                                    bool lines) {
  PEL_ASSIGN_OR_RETURN(std::string text, folder.Read(name));
  Result<DefinitionFile> file = DecodeDefinitionFile(text);
  if (!file) return Wrap(label, file.error());
  if (file->tool.empty()) return Fail(label + ": missing tool");
  for (size_t i = 0; i < file->entries.size(); ++i) {
    Entry& e = file->entries[i];
    e.tool = file->tool;
    e.file = label;
    if (Status valid = Validate(e); !valid) {
      const std::string where = lines ? fmt::format("line {}: ", file->entry_lines[i]) : "";
      return Fail(fmt::format("{}: {}{}: {}", label, where, e.id, valid.error().message));
    }
  }
  return std::move(file->entries);
}

// Claims each id of a file's entries for it; refuses the first id some file
// already claimed, naming that file. Claims nothing on refusal.
Status ClaimIds(const std::vector<Entry>& entries, const std::string& label,
                std::map<std::string, std::string>& first_file) {
  std::map<std::string, std::string> claimed = first_file;
  for (const Entry& e : entries) {
    const auto [used, fresh] = claimed.emplace(e.id, label);
    if (!fresh) return Fail(fmt::format("{}: id {} already used in {}", label, Quote(e.id), used->second));
  }
  first_file = std::move(claimed);
  return Ok();
}

}  // namespace

Result<std::vector<Entry>> Load(const DefinitionFolder& folder) {
  PEL_ASSIGN_OR_RETURN(std::vector<std::string> names, DefinitionNames(folder));
  // Every command waits for the catalogue, and decoding is nearly all of its
  // cost: a second thread decodes every other file. The files are still
  // judged in name order, so the same file's error is the one reported.
  std::vector<Result<std::vector<Entry>>> decoded(names.size(), std::vector<Entry>{});
  const auto decode_from = [&](size_t first) {
    for (size_t i = first; i < names.size(); i += 2) decoded[i] = LoadFile(folder, names[i], names[i], false);
  };
  {
    std::jthread helper;
    try {
      if (names.size() > 1) helper = std::jthread(decode_from, 1);
    } catch (const std::system_error&) {
      // No thread to be had: this one decodes them all.
    }
    decode_from(0);
    if (!helper.joinable()) decode_from(1);
  }
  std::map<std::string, std::string> first_file;  // id -> file that used it first
  std::vector<Entry> out;
  for (size_t i = 0; i < names.size(); ++i) {
    PEL_ASSIGN_OR_RETURN(std::vector<Entry> entries, std::move(decoded[i]));
    PEL_TRY(ClaimIds(entries, names[i], first_file));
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
  for (const Entry& e : out.entries) first_file.emplace(e.id, "built-in " + e.file);
  if (user_dir.empty()) return out;

  const DiskFolder folder(user_dir);
  Result<std::vector<std::string>> names = DefinitionNames(folder);
  if (!names) {
    if (names.error().kind != ErrorKind::NotExist) out.problems.push_back(user_dir + ": " + names.error().message);
    return out;
  }
  for (const std::string& name : *names) {
    const std::string path = paths::JoinPath(user_dir, name);
    Result<std::vector<Entry>> entries = LoadFile(folder, name, path, true);
    Status claimed = entries ? ClaimIds(*entries, path, first_file) : Status(std::unexpected(entries.error()));
    if (!claimed) {
      out.problems.push_back(claimed.error().message);
      continue;
    }
    for (Entry& e : *entries) {
      e.user_file = true;
      out.entries.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace pel::catalog
