/*
 * Turns the text of one definition file into a DefinitionFile and refuses anything the format does
 * not allow. DecodeDefinitionFile first asks HasDocument whether the text holds a document at all,
 * then parses it with yaml-cpp and passes the root to DecodeRoot. DecodeRoot descends through
 * DecodeEntries, DecodeEntry and DecodeEntryField down to the scalar decoders. ForEachKey walks
 * every mapping and rejects unknown and repeated keys before the per-key handler runs. The first
 * failure stops the walk and becomes the whole result, with the node's 1-based line in its
 * message.
 */
#include "catalog/decode.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/strings.h"

namespace pel::catalog {

namespace {

// yaml-cpp gives 0-based marks; people count lines from 1.
int LineOf(const YAML::Node& node) { return node.Mark().line + 1; }

std::unexpected<Error> FailAt(const YAML::Node& node, std::string_view text) {
  return Fail(fmt::format("line {}: {}", LineOf(node), text));
}

// yaml-cpp marks plain scalars "?" and quoted ones "!"; a quoted "true" or
// "7" is text, not a boolean or a number.
bool PlainScalar(const YAML::Node& node, std::string_view core_tag) {
  // An explicitly tagged scalar such as !!int 7 carries the core tag itself and is accepted like a
  // plain one, while a quoted "7" carries "!" and is refused.
  return node.IsScalar() && (node.Tag() == "?" || node.Tag() == core_tag);
}

// A key written with no value decodes to the empty string instead of failing. Any scalar counts as
// text, so an unquoted 7 or true becomes "7" or "true", and only sequences and mappings are
// refused.
Result<std::string> DecodeString(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return std::string();
  if (!node.IsScalar()) return FailAt(node, fmt::format("{} must be a string", key));
  return node.Scalar();
}

// Null gives an empty list, and a null item (a bare "-") becomes an empty string, so it keeps its
// slot. A nested list or mapping item fails at that item's own line.
Result<std::vector<std::string>> DecodeStringList(const YAML::Node& node, std::string_view key) {
  std::vector<std::string> out;
  if (node.IsNull()) return out;
  if (!node.IsSequence()) return FailAt(node, fmt::format("{} must be a list of strings", key));
  for (const YAML::Node& item : node) {
    if (!item.IsNull() && !item.IsScalar()) return FailAt(item, fmt::format("{} must be a list of strings", key));
    out.push_back(item.IsNull() ? std::string() : item.Scalar());
  }
  return out;
}

// Null means false. Only the six spellings checked here are accepted, so "yes", "on" or a quoted
// "true" all fail with the same message.
Result<bool> DecodeBool(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return false;
  if (PlainScalar(node, "tag:yaml.org,2002:bool")) {
    const std::string& v = node.Scalar();
    if (v == "true" || v == "True" || v == "TRUE") return true;
    if (v == "false" || v == "False" || v == "FALSE") return false;
  }
  return FailAt(node, fmt::format("{} must be true or false", key));
}

// Null means 0. The leading '+' is dropped because std::from_chars does not accept one: "+42"
// becomes "42" and yields 42. "7.0", "0x10" or a number beyond int64 fail because from_chars must
// use the whole text without error, and a lone "+" fails on the emptiness check.
Result<int64_t> DecodeInt(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return 0;
  if (PlainScalar(node, "tag:yaml.org,2002:int")) {
    std::string_view v = node.Scalar();
    if (v.starts_with('+')) v.remove_prefix(1);
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (!v.empty() && ec == std::errc() && end == v.data() + v.size()) return n;
  }
  return FailAt(node, fmt::format("{} must be an integer", key));
}

using KeyHandler = std::function<Status(const std::string& key, const YAML::Node& value)>;

// Walks a mapping in document order. yaml-cpp keeps every pair it reads, so
// a repeated key is still visible here and is refused; so is any key outside
// `allowed` (an empty list allows every key). A null node is an empty
// mapping.
Status ForEachKey(const YAML::Node& map, std::string_view what, std::initializer_list<std::string_view> allowed,
                  const KeyHandler& handle) {
  // A null value, such as a key written with nothing after it, counts as an empty mapping and
  // calls the handler for nothing.
  if (map.IsNull()) return Ok();
  if (!map.IsMap()) return FailAt(map, fmt::format("{} must be a mapping", what));
  // Each key is kept with the line it first appeared on, so a duplicate's message can point back
  // to it; the search is linear over the keys seen so far.
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& pair : map) {
    const YAML::Node& key_node = pair.first;
    if (!key_node.IsScalar()) return FailAt(key_node, fmt::format("{} has a key that is not a string", what));
    const std::string& key = key_node.Scalar();
    // The unknown-key check comes before the duplicate check, so an undeclared key written twice
    // is reported as unknown at its first occurrence.
    if (allowed.size() > 0 && std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      return FailAt(key_node, fmt::format("unknown key {} in {}", Quote(key), what));
    const auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == key; });
    if (first != seen.end())
      return FailAt(key_node,
                    fmt::format("key {} given twice in {} (first on line {})", Quote(key), what, first->second));
    seen.emplace_back(key, LineOf(key_node));
    // Handlers run in document order, and the first failing handler ends the walk at that pair.
    PEL_TRY(handle(key, pair.second));
  }
  return Ok();
}

// ForEachKey has already limited the key to these four names, so the last arm of the choice can
// only be "source".
Status DecodeVerified(const YAML::Node& node, Verified& out) {
  return ForEachKey(node, "verified", {"by", "on", "version", "source"},
                    [&](const std::string& key, const YAML::Node& value) -> Status {
                      std::string* field = key == "by"        ? &out.by
                                           : key == "on"      ? &out.on
                                           : key == "version" ? &out.version
                                                              : &out.source;
                      PEL_ASSIGN_OR_RETURN(*field, DecodeString(value, key));
                      return Ok();
                    });
}

// Only these two keys reach the handler, so every key that is not "dir_name" is "siblings".
Status DecodePattern(const YAML::Node& node, Pattern& out) {
  return ForEachKey(node, "pattern", {"dir_name", "siblings"},
                    [&](const std::string& key, const YAML::Node& value) -> Status {
                      if (key == "dir_name") {
                        PEL_ASSIGN_OR_RETURN(out.dir_name, DecodeString(value, key));
                      } else {
                        PEL_ASSIGN_OR_RETURN(out.siblings, DecodeStringList(value, key));
                      }
                      return Ok();
                    });
}

Status DecodePaths(const YAML::Node& node, std::map<std::string, std::vector<std::string>>& out) {
  // Any key is read here; validation names keys that are not OS keys.
  return ForEachKey(node, "paths", {}, [&](const std::string& key, const YAML::Node& value) -> Status {
    PEL_ASSIGN_OR_RETURN(out[key], DecodeStringList(value, "paths." + key));
    return Ok();
  });
}

// The entry's allowed list admits eleven keys. The five handled first return early, so the choice
// of string fields covers the remaining six, and its last arm can only be if_deleted.
Status DecodeEntryField(const std::string& key, const YAML::Node& value, Entry& e) {
  if (key == "paths") return DecodePaths(value, e.paths);
  if (key == "pattern") {
    // A mapping, even an empty {}, sets the pattern.
    if (value.IsNull()) return Ok();  // written but empty: no pattern
    e.pattern.emplace();
    return DecodePattern(value, *e.pattern);
  }
  if (key == "verified") return DecodeVerified(value, e.verified);
  if (key == "dedupe") {
    PEL_ASSIGN_OR_RETURN(e.dedupe, DecodeBool(value, key));
    return Ok();
  }
  if (key == "clean_older_than_days") {
    PEL_ASSIGN_OR_RETURN(e.clean_older_than_days, DecodeInt(value, key));
    return Ok();
  }
  std::string* field = key == "id"             ? &e.id
                       : key == "name"         ? &e.name
                       : key == "env_override" ? &e.env_override
                       : key == "kind"         ? &e.kind
                       : key == "safety"       ? &e.safety
                                               : &e.if_deleted;
  PEL_ASSIGN_OR_RETURN(*field, DecodeString(value, key));
  return Ok();
}

Result<Entry> DecodeEntry(const YAML::Node& node) {
  Entry e;
  // The check sits before ForEachKey so the message names an entry rather than giving the generic
  // mapping error. A null item (a bare "-") yields a default Entry.
  if (!node.IsNull() && !node.IsMap()) return FailAt(node, "an entry must be a mapping");
  PEL_TRY(ForEachKey(node, "entry",
                     {"id", "name", "paths", "pattern", "env_override", "kind", "safety", "if_deleted", "dedupe",
                      "clean_older_than_days", "verified"},
                     [&](const std::string& key, const YAML::Node& value) { return DecodeEntryField(key, value, e); }));
  return e;
}

// The entries and entry_lines lists grow together, so index i of one belongs to index i of the
// other. The first bad entry returns its error at once.
Status DecodeEntries(const YAML::Node& node, DefinitionFile& out) {
  if (node.IsNull()) return Ok();
  if (!node.IsSequence()) return FailAt(node, "entries must be a list");
  for (const YAML::Node& item : node) {
    PEL_ASSIGN_OR_RETURN(Entry e, DecodeEntry(item));
    out.entries.push_back(std::move(e));
    out.entry_lines.push_back(LineOf(item));
  }
  return Ok();
}

Result<DefinitionFile> DecodeRoot(const YAML::Node& root) {
  DefinitionFile file;
  PEL_TRY(ForEachKey(root, "file", {"tool", "homepage", "entries"},
                     [&](const std::string& key, const YAML::Node& value) -> Status {
                       if (key == "entries") return DecodeEntries(value, file);
                       // The root's allowed list leaves only "tool" and "homepage" for this
                       // choice.
                       std::string* field = key == "tool" ? &file.tool : &file.homepage;
                       PEL_ASSIGN_OR_RETURN(*field, DecodeString(value, key));
                       return Ok();
                     }));
  return file;
}

// Sees whether the input holds a document at all: yaml-cpp gives the same
// null node for an empty input and for an empty document. The parser
// announces a document before it reads any of it, so the probe stops there
// rather than parsing the whole text twice; a broken document still fails
// as before, in the full parse that follows.
class DocumentProbe : public YAML::EventHandler {
 public:
  // Thrown from OnDocumentStart to abandon parsing the moment a document begins; HasDocument
  // catches it.
  struct Found {};
  void OnDocumentStart(const YAML::Mark&) override { throw Found{}; }
  // The remaining handlers exist only to complete the interface, since parsing is abandoned at the
  // document start before any of them could be reached.
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// HandleNextDocument returns false when the stream ends without any document; a document start
// throws Found instead, which gives true. A syntax error met before that point escapes as a
// YAML::Exception to DecodeDefinitionFile.
bool HasDocument(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentProbe probe;
  try {
    return parser.HandleNextDocument(probe);
  } catch (const DocumentProbe::Found&) {
    return true;
  }
}

}  // namespace

Result<DefinitionFile> DecodeDefinitionFile(const std::string& text) {
  try {
    // Input that is empty or holds only comments fails here with an explicit message. An empty
    // document such as "---" passes, loads as null, and decodes to an empty DefinitionFile.
    if (!HasDocument(text)) return Fail("unexpected end of input: no YAML document");
    // YAML::Load reads the first document only.
    return DecodeRoot(YAML::Load(text));
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return Fail(e.msg);
    return Fail(fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
  } catch (const std::exception& e) {
    // Any other standard exception also becomes a failure instead of leaving the function.
    return Fail(e.what());
  }
}

}  // namespace pel::catalog
