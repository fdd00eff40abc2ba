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

Result<std::vector<Entry>> Load(const DefinitionFolder& folder) {
  PEL_ASSIGN_OR_RETURN(std::vector<std::string> names, folder.names());
  std::erase_if(names, [](const std::string& n) { return !definitionFileName(n); });
  // std::string compares bytes as unsigned char, which is byte order.
  std::sort(names.begin(), names.end());

  std::map<std::string, std::string> first_file;  // id -> file that used it first
  std::vector<Entry> out;
  for (const std::string& name : names) {
    PEL_ASSIGN_OR_RETURN(std::string text, folder.read(name));
    Result<DefinitionFile> file = DecodeDefinitionFile(text);
    if (!file) return Wrap(name, file.error());
    if (file->tool.empty()) return Fail(name + ": missing tool");
    for (Entry& e : file->entries) {
      e.Tool = file->tool;
      if (Status valid = validate(e); !valid) return Fail(fmt::format("{}: {}: {}", name, e.ID, valid.error().message));
      const auto [used, fresh] = first_file.emplace(e.ID, name);
      if (!fresh) return Fail(fmt::format("{}: id {} already used in {}", name, Quote(e.ID), used->second));
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace pel::catalog
