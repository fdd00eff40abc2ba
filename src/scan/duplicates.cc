#include "scan/duplicates.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/json_reader.h"
#include "base/strings.h"
#include "paths/paths.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/listing.h"

namespace pel::scan {

namespace {

// Tools that name a stored file by the SHA-256 of its content. The name is
// trusted without reading the file: a wrong name (a damaged blob) can only
// make a wrong line in a report, since nothing is ever moved for it, and
// reading several copies of each model would cost minutes. Lengths must
// still match before names are compared at all.
struct NamedStore {
  std::string_view id;      // catalogue entry
  std::string_view prefix;  // before the hex digest, in a folder named "blobs"
};
constexpr NamedStore kNamedStores[] = {
    {"ollama-models", "sha256-"},
    {"huggingface-hub-cache", ""},
};

// Each tool's own way to remove a model, as its documentation gives it.
constexpr std::pair<std::string_view, std::string_view> kRemoveWith[] = {
    {"ollama-models", "ollama rm"},
    {"huggingface-hub-cache", "huggingface-cli delete-cache"},
};

struct Candidate {
  size_t item;  // index in the items
  std::string path;
  std::string relative;  // below the item's folder, '/'-separated
  int64_t length = 0;
  int64_t allocated = 0;
  platform::FileKey key;
  std::string digest;  // lower-case hex, once known
  bool named = false;  // the digest came from the name
};

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<std::string> SplitPath(std::string_view relative) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = relative.find('/', start);
    parts.emplace_back(relative.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool IsHexDigest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string DigestInName(const Item& item, std::string_view folder, std::string_view name) {
  if (folder != "blobs") return {};
  for (const NamedStore& store : kNamedStores)
    if (item.id == store.id && name.starts_with(store.prefix) && IsHexDigest(name.substr(store.prefix.size())))
      return std::string(name.substr(store.prefix.size()));
  return {};
}

// Files of at least the threshold below one item's folder; links are
// neither followed nor counted.
void Collect(const std::vector<Item>& items, size_t index, std::vector<Candidate>& out) {
  struct Folder {
    std::string path, relative;
  };
  std::vector<Folder> todo{{items[index].path, ""}};
  while (!todo.empty()) {
    const Folder dir = std::move(todo.back());
    todo.pop_back();
    for (const platform::ListedEntry& e : platform::ListDir(dir.path).entries) {
      if (e.link) continue;
      std::string path = paths::JoinPath(dir.path, e.name);
      std::string relative = dir.relative.empty() ? e.name : dir.relative + "/" + e.name;
      if (e.IsDir()) {
        todo.push_back({std::move(path), std::move(relative)});
        continue;
      }
      if (e.type != platform::FileType::Regular || e.size < kDuplicateMinBytes) continue;
      auto info = platform::Lstat(path);
      if (!info || info->is_link || info->length < kDuplicateMinBytes) continue;
      Candidate c{index, std::move(path), std::move(relative), info->length, e.size, e.key, {}};
      c.digest = DigestInName(items[index], paths::BaseName(dir.path), e.name);
      c.named = !c.digest.empty();
      out.push_back(std::move(c));
    }
  }
}

// The "digest" string of a layer object; nothing when it has none.
Result<std::optional<std::string>> LayerDigest(JsonReader& r) {
  PEL_ASSIGN_OR_RETURN(const JsonType type, r.Peek());
  if (type != JsonType::Object) {
    PEL_TRY(r.Skip());
    return std::nullopt;
  }
  PEL_TRY(r.EnterObject());
  std::optional<std::string> digest;
  std::string key;
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextKey(key));
    if (!more) return digest;
    PEL_ASSIGN_OR_RETURN(const JsonType member, r.Peek());
    // A repeated key counts with its last value.
    if (key == "digest") digest.reset();
    if (key == "digest" && member == JsonType::String) {
      PEL_TRY(r.ReadString(digest.emplace()));
    } else {
      PEL_TRY(r.Skip());
    }
  }
}

Result<std::vector<std::string>> ReadDigests(JsonReader& r) {
  PEL_ASSIGN_OR_RETURN(const JsonType type, r.Peek());
  if (type != JsonType::Object) return Fail("not an object");
  PEL_TRY(r.EnterObject());
  std::optional<std::string> config;
  std::vector<std::string> layers;
  std::string key;
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextKey(key));
    if (!more) break;
    if (key == "config") {
      PEL_ASSIGN_OR_RETURN(config, LayerDigest(r));
      continue;
    }
    PEL_ASSIGN_OR_RETURN(const JsonType member, r.Peek());
    if (key != "layers" || member != JsonType::Array) {
      if (key == "layers") layers.clear();
      PEL_TRY(r.Skip());
      continue;
    }
    layers.clear();
    PEL_TRY(r.EnterArray());
    for (;;) {
      PEL_ASSIGN_OR_RETURN(const bool item, r.NextItem());
      if (!item) break;
      PEL_ASSIGN_OR_RETURN(std::optional<std::string> digest, LayerDigest(r));
      if (digest) layers.push_back(std::move(*digest));
    }
  }
  PEL_TRY(r.Finish());
  if (config) layers.insert(layers.begin(), std::move(*config));
  return layers;
}

// The digests an Ollama manifest names (its config's, then its layers'), or
// nothing when the text is not a whole, valid JSON object: a damaged
// manifest names no model rather than a part of one.
std::optional<std::vector<std::string>> ManifestDigests(std::string_view text) {
  JsonReader r(text);
  auto digests = ReadDigests(r);
  if (!digests) return std::nullopt;
  return std::move(*digests);
}

// Ollama's manifests name the blobs each model is made of:
// manifests/<registry>/<namespace>/<model>/<tag>, each a JSON document
// whose layers (and config) give "sha256:<hex>" digests.
std::map<std::string, std::string> OllamaModels(const std::string& store) {
  std::map<std::string, std::string> names;
  std::vector<std::pair<std::string, std::vector<std::string>>> todo{{paths::JoinPath(store, "manifests"), {}}};
  while (!todo.empty()) {
    auto [dir, parts] = std::move(todo.back());
    todo.pop_back();
    for (const platform::ListedEntry& e : platform::ListDir(dir).entries) {
      if (e.link) continue;
      std::vector<std::string> below = parts;
      below.push_back(e.name);
      const std::string path = paths::JoinPath(dir, e.name);
      if (e.IsDir()) {
        if (below.size() < 4) todo.push_back({path, std::move(below)});
        continue;
      }
      if (below.size() != 4 || e.size > (1 << 20)) continue;
      auto text = platform::ReadFile(path);
      if (!text) continue;
      const std::optional<std::vector<std::string>> digests = ManifestDigests(*text);
      if (!digests) continue;
      std::string model = below[2] + ":" + below[3];
      if (below[1] != "library") model = below[1] + "/" + model;
      if (below[0] != "registry.ollama.ai") model = below[0] + "/" + model;
      for (const std::string& digest : *digests) {
        if (!digest.starts_with("sha256:")) continue;
        std::string& name = names[digest.substr(7)];
        if (name.find(model) == std::string::npos) name += (name.empty() ? "" : ", ") + model;
      }
    }
  }
  return names;
}

// Which model a copy belongs to, where the tool's layout says.
std::string ModelOf(const Item& item, const Candidate& c,
                    std::map<std::string, std::map<std::string, std::string>>& ollama) {
  const std::vector<std::string> parts = SplitPath(c.relative);
  if (item.id == "huggingface-hub-cache" && parts.size() > 1) {
    std::string_view repo = parts[0];
    for (std::string_view kind : {"models--", "datasets--", "spaces--"})
      if (repo.starts_with(kind)) {
        std::string name(repo.substr(kind.size()));
        for (size_t at; (at = name.find("--")) != std::string::npos;) name.replace(at, 2, "/");
        return name;
      }
  }
  if (item.id == "ollama-models") {
    auto [known, fresh] = ollama.try_emplace(item.path);
    if (fresh) known->second = OllamaModels(item.path);
    auto found = known->second.find(c.digest);
    if (found != known->second.end()) return found->second;
  }
  if (item.id == "lmstudio-models" && parts.size() > 2) return parts[0] + "/" + parts[1];
  return {};
}

SharedText RemoveWith(const Item& item, TextPool& texts) {
  for (const auto& [id, command] : kRemoveWith)
    if (item.id == id) return texts.Intern(std::string(command));
  return {};
}

// Reads the digest of every copy that has none from its name; copies that
// cannot be read are left out.
void DigestAll(std::vector<Candidate*>& copies, const DigestProgressFn& progress) {
  int64_t total = 0, done = 0;
  for (const Candidate* c : copies)
    if (c->digest.empty()) total += c->length;
  for (Candidate* c : copies) {
    if (!c->digest.empty()) continue;
    auto digest = platform::Sha256File(c->path, [&](int64_t n) {
      done += n;
      if (progress) progress(done, total);
    });
    if (digest) c->digest = Hex(*digest);
  }
  std::erase_if(copies, [](const Candidate* c) { return c->digest.empty(); });
}

}  // namespace

std::vector<Duplicate> FindDuplicates(const std::vector<Item>& items, const DigestProgressFn& progress) {
  std::vector<Candidate> found;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == "model") Collect(items, i, found);
  // By length, one copy per file: the other names of a file are no copies.
  std::map<int64_t, std::vector<Candidate*>> by_length;
  std::unordered_map<platform::FileKey, bool, platform::FileKeyHash> seen;
  for (Candidate& c : found)
    if (c.key.id == 0 || seen.try_emplace(c.key, true).second) by_length[c.length].push_back(&c);
  std::vector<Candidate*> compared;
  for (auto& [length, group] : by_length)
    if (group.size() > 1) compared.insert(compared.end(), group.begin(), group.end());
  DigestAll(compared, progress);

  std::map<std::pair<int64_t, std::string>, std::vector<Candidate*>> by_content;
  for (Candidate* c : compared) by_content[{c->length, c->digest}].push_back(c);
  TextPool texts;
  std::map<std::string, std::map<std::string, std::string>> ollama;
  std::vector<Duplicate> out;
  for (auto& [content, copies] : by_content) {
    if (copies.size() < 2) continue;
    Duplicate d{content.second, 0, {}, 0};
    int64_t all = 0;
    for (const Candidate* c : copies) {
      const Item& item = items[c->item];
      d.copies.push_back({c->path, item.id, item.name, ModelOf(item, *c, ollama), RemoveWith(item, texts), c->named});
      d.bytes = std::max(d.bytes, c->allocated);
      all += c->allocated;
    }
    // The largest copy is the one kept, so the saving is never overstated.
    d.frees = all - d.bytes;
    out.push_back(std::move(d));
  }
  std::stable_sort(out.begin(), out.end(), [](const Duplicate& a, const Duplicate& b) { return a.frees > b.frees; });
  return out;
}

void ForgetCopies(std::vector<Duplicate>& duplicates, const std::function<bool(const std::string&)>& gone) {
  for (Duplicate& d : duplicates) {
    const size_t before = d.copies.size();
    std::erase_if(d.copies, [&](const Copy& c) { return gone(c.path); });
    // Without the sizes of each copy, the one kept is taken to be as large
    // as the largest was.
    if (d.copies.size() != before)
      d.frees = d.copies.size() < 2 ? 0 : d.bytes * static_cast<int64_t>(d.copies.size() - 1);
  }
  std::erase_if(duplicates, [](const Duplicate& d) { return d.copies.size() < 2; });
}

}  // namespace pel::scan
