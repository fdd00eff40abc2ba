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
struct namedStore {
  std::string_view id;      // catalogue entry
  std::string_view prefix;  // before the hex digest, in a folder named "blobs"
};
constexpr namedStore kNamedStores[] = {
    {"ollama-models", "sha256-"},
    {"huggingface-hub-cache", ""},
};

// Each tool's own way to remove a model, as its documentation gives it.
constexpr std::pair<std::string_view, std::string_view> kRemoveWith[] = {
    {"ollama-models", "ollama rm"},
    {"huggingface-hub-cache", "huggingface-cli delete-cache"},
};

struct candidate {
  size_t item;  // index in the items
  std::string path;
  std::string relative;  // below the item's folder, '/'-separated
  int64_t length = 0;
  int64_t allocated = 0;
  platform::FileKey key;
  std::string digest;  // lower-case hex, once known
  bool named = false;  // the digest came from the name
};

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<std::string> splitPath(std::string_view relative) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = relative.find('/', start);
    parts.emplace_back(relative.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool isHexDigest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string digestInName(const Item& item, std::string_view folder, std::string_view name) {
  if (folder != "blobs") return {};
  for (const namedStore& store : kNamedStores)
    if (item.ID == store.id && name.starts_with(store.prefix) && isHexDigest(name.substr(store.prefix.size())))
      return std::string(name.substr(store.prefix.size()));
  return {};
}

// Files of at least the threshold below one item's folder; links are
// neither followed nor counted.
void collect(const std::vector<Item>& items, size_t index, std::vector<candidate>& out) {
  struct folder {
    std::string path, relative;
  };
  std::vector<folder> todo{{items[index].Path, ""}};
  while (!todo.empty()) {
    const folder dir = std::move(todo.back());
    todo.pop_back();
    for (const platform::ListedEntry& e : platform::ListDir(dir.path).entries) {
      if (e.link) continue;
      std::string path = paths::JoinPath(dir.path, e.name);
      std::string relative = dir.relative.empty() ? e.name : dir.relative + "/" + e.name;
      if (e.isDir()) {
        todo.push_back({std::move(path), std::move(relative)});
        continue;
      }
      if (e.type != platform::FileType::Regular || e.size < kDuplicateMinBytes) continue;
      auto info = platform::Lstat(path);
      if (!info || info->is_link || info->length < kDuplicateMinBytes) continue;
      candidate c{index, std::move(path), std::move(relative), info->length, e.size, e.key, {}};
      c.digest = digestInName(items[index], paths::BaseName(dir.path), e.name);
      c.named = !c.digest.empty();
      out.push_back(std::move(c));
    }
  }
}

// The "digest" string of a layer object; nothing when it has none.
::pel::Result<std::optional<std::string>> layerDigest(JsonReader& r) {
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

::pel::Result<std::vector<std::string>> readDigests(JsonReader& r) {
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
      PEL_ASSIGN_OR_RETURN(config, layerDigest(r));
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
      PEL_ASSIGN_OR_RETURN(std::optional<std::string> digest, layerDigest(r));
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
std::optional<std::vector<std::string>> manifestDigests(std::string_view text) {
  JsonReader r(text);
  auto digests = readDigests(r);
  if (!digests) return std::nullopt;
  return std::move(*digests);
}

// Ollama's manifests name the blobs each model is made of:
// manifests/<registry>/<namespace>/<model>/<tag>, each a JSON document
// whose layers (and config) give "sha256:<hex>" digests.
std::map<std::string, std::string> ollamaModels(const std::string& store) {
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
      if (e.isDir()) {
        if (below.size() < 4) todo.push_back({path, std::move(below)});
        continue;
      }
      if (below.size() != 4 || e.size > (1 << 20)) continue;
      auto text = platform::ReadFile(path);
      if (!text) continue;
      const std::optional<std::vector<std::string>> digests = manifestDigests(*text);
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
std::string modelOf(const Item& item, const candidate& c,
                    std::map<std::string, std::map<std::string, std::string>>& ollama) {
  const std::vector<std::string> parts = splitPath(c.relative);
  if (item.ID == "huggingface-hub-cache" && parts.size() > 1) {
    std::string_view repo = parts[0];
    for (std::string_view kind : {"models--", "datasets--", "spaces--"})
      if (repo.starts_with(kind)) {
        std::string name(repo.substr(kind.size()));
        for (size_t at; (at = name.find("--")) != std::string::npos;) name.replace(at, 2, "/");
        return name;
      }
  }
  if (item.ID == "ollama-models") {
    auto [known, fresh] = ollama.try_emplace(item.Path);
    if (fresh) known->second = ollamaModels(item.Path);
    auto found = known->second.find(c.digest);
    if (found != known->second.end()) return found->second;
  }
  if (item.ID == "lmstudio-models" && parts.size() > 2) return parts[0] + "/" + parts[1];
  return {};
}

SharedText removeWith(const Item& item, TextPool& texts) {
  for (const auto& [id, command] : kRemoveWith)
    if (item.ID == id) return texts.Intern(std::string(command));
  return {};
}

// Reads the digest of every copy that has none from its name; copies that
// cannot be read are left out.
void digestAll(std::vector<candidate*>& copies, const DigestProgressFn& progress) {
  int64_t total = 0, done = 0;
  for (const candidate* c : copies)
    if (c->digest.empty()) total += c->length;
  for (candidate* c : copies) {
    if (!c->digest.empty()) continue;
    auto digest = platform::Sha256File(c->path, [&](int64_t n) {
      done += n;
      if (progress) progress(done, total);
    });
    if (digest) c->digest = hex(*digest);
  }
  std::erase_if(copies, [](const candidate* c) { return c->digest.empty(); });
}

}  // namespace

std::vector<Duplicate> FindDuplicates(const std::vector<Item>& items, const DigestProgressFn& progress) {
  std::vector<candidate> found;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Kind == "model") collect(items, i, found);
  // By length, one copy per file: the other names of a file are no copies.
  std::map<int64_t, std::vector<candidate*>> byLength;
  std::unordered_map<platform::FileKey, bool, platform::FileKeyHash> seen;
  for (candidate& c : found)
    if (c.key.id == 0 || seen.try_emplace(c.key, true).second) byLength[c.length].push_back(&c);
  std::vector<candidate*> compared;
  for (auto& [length, group] : byLength)
    if (group.size() > 1) compared.insert(compared.end(), group.begin(), group.end());
  digestAll(compared, progress);

  std::map<std::pair<int64_t, std::string>, std::vector<candidate*>> byContent;
  for (candidate* c : compared) byContent[{c->length, c->digest}].push_back(c);
  TextPool texts;
  std::map<std::string, std::map<std::string, std::string>> ollama;
  std::vector<Duplicate> out;
  for (auto& [content, copies] : byContent) {
    if (copies.size() < 2) continue;
    Duplicate d{content.second, 0, {}, 0};
    int64_t all = 0;
    for (const candidate* c : copies) {
      const Item& item = items[c->item];
      d.Copies.push_back({c->path, item.ID, item.Name, modelOf(item, *c, ollama), removeWith(item, texts), c->named});
      d.Bytes = std::max(d.Bytes, c->allocated);
      all += c->allocated;
    }
    // The largest copy is the one kept, so the saving is never overstated.
    d.Frees = all - d.Bytes;
    out.push_back(std::move(d));
  }
  std::stable_sort(out.begin(), out.end(), [](const Duplicate& a, const Duplicate& b) { return a.Frees > b.Frees; });
  return out;
}

void ForgetCopies(std::vector<Duplicate>& duplicates, const std::function<bool(const std::string&)>& gone) {
  for (Duplicate& d : duplicates) {
    const size_t before = d.Copies.size();
    std::erase_if(d.Copies, [&](const Copy& c) { return gone(c.Path); });
    // Without the sizes of each copy, the one kept is taken to be as large
    // as the largest was.
    if (d.Copies.size() != before)
      d.Frees = d.Copies.size() < 2 ? 0 : d.Bytes * static_cast<int64_t>(d.Copies.size() - 1);
  }
  std::erase_if(duplicates, [](const Duplicate& d) { return d.Copies.size() < 2; });
}

}  // namespace pel::scan
