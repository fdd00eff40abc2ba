// Installed packages from *.dist-info folders, install-record sizes, and
// Poetry's environment name hash.
#include "envs/packages.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "paths/paths.h"
#include "platform/digest.h"
#include "platform/durable.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/listing.h"

namespace pel::envs {

namespace {

// Base-10 signed 64-bit parse of one field, fed a byte at a time so that a
// field of any length needs no buffer. Accepts an optional sign and one or
// more digits (leading zeros allowed), nothing else.
class IntField {
 public:
  void Reset() { *this = IntField(); }

  void Add(char c) {
    if (bad_) return;
    if (!seen_any_ && (c == '+' || c == '-')) {
      negative_ = c == '-';
      seen_any_ = true;
      return;
    }
    seen_any_ = true;
    if (c < '0' || c > '9') {
      bad_ = true;
      return;
    }
    digits_ = true;
    const uint64_t limit = negative_ ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude_ > (limit - digit) / 10) {
      bad_ = true;  // out of range
      return;
    }
    magnitude_ = magnitude_ * 10 + digit;
  }

  std::optional<int64_t> Value() const {
    if (bad_ || !digits_) return std::nullopt;
    if (!negative_) return static_cast<int64_t>(magnitude_);
    if (magnitude_ == uint64_t{1} << 63) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude_);
  }

 private:
  bool seen_any_ = false;
  bool negative_ = false;
  bool digits_ = false;
  bool bad_ = false;
  uint64_t magnitude_ = 0;
};

// Buffered bytes of a file with one byte of look-ahead. Line ends are
// normalised the way comma-separated readers do it: "\r\n" reads as "\n",
// and a "\r" just before the end of the file is dropped.
class ByteSource {
 public:
  explicit ByteSource(std::string_view text) : text_(text) {}

  // The next byte, or -1 at the end.
  int Next() {
    int c = Raw();
    if (c == '\r') {
      if (pos_ < text_.size() && text_[pos_] == '\n') return Raw();
      if (pos_ == text_.size()) return -1;
    }
    return c;
  }

 private:
  int Raw() { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1; }
  std::string_view text_;
  size_t pos_ = 0;
};

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

// Sums the third field of every row with at least three fields. Quoted
// fields may hold commas, doubled quotes and line ends; a quote anywhere
// else, text after a closing quote, or a quote left open ends the reading
// without counting that row.
int64_t SumThirdFields(ByteSource& in) {
  enum class State { RowStart, FieldStart, Unquoted, Quoted, QuoteInQuoted };
  State state = State::RowStart;
  int field = 0;
  IntField third;
  int64_t total = 0;

  auto end_row = [&] {
    if (field >= 2)
      if (auto value = third.Value()) total = SaturatingAdd(total, *value);
    field = 0;
    third.Reset();
    state = State::RowStart;
  };
  auto take = [&](char c) {
    if (field == 2) third.Add(c);
  };
  // A comma closes the field, a line end or the end of input the row; true
  // when c did either.
  auto closes = [&](int c) {
    if (c == ',') {
      ++field;
      state = State::FieldStart;
      return true;
    }
    if (c < 0 || c == '\n') {
      end_row();
      return true;
    }
    return false;
  };

  for (;;) {
    const int c = in.Next();
    switch (state) {
      case State::RowStart:
        if (c < 0) return total;
        if (c == '\n') continue;  // blank line
        [[fallthrough]];
      case State::FieldStart:
        if (closes(c)) {
          if (c < 0) return total;
        } else if (c == '"') {
          state = State::Quoted;
        } else {
          take(static_cast<char>(c));
          state = State::Unquoted;
        }
        break;
      case State::Unquoted:
        if (closes(c)) {
          if (c < 0) return total;
        } else if (c == '"') {
          return total;  // bare quote
        } else {
          take(static_cast<char>(c));
        }
        break;
      case State::Quoted:
        if (c < 0) return total;  // quote never closed
        if (c == '"')
          state = State::QuoteInQuoted;
        else
          take(static_cast<char>(c));
        break;
      case State::QuoteInQuoted:
        if (c == '"') {
          take('"');
          state = State::Quoted;
        } else if (closes(c)) {
          if (c < 0) return total;
        } else {
          return total;  // text after a closing quote
        }
        break;
    }
  }
}

bool MatchesDistInfo(const std::string& name) { return EndsWith(name, ".dist-info"); }

// An install record runs to a few megabytes for the largest packages.
constexpr int64_t kMaxRecordBytes = 256 << 20;

// Package folders in the order they are read, opened below the
// environment's folder: every lib/python*/site-packages (names compared with
// case), then Lib/site-packages, each folder once (a file system that
// ignores case holds one folder under both names).
std::vector<platform::Folder> SitePackageFolders(const platform::Folder& env) {
  std::vector<platform::Folder> folders;
  std::unordered_set<platform::FileKey, platform::FileKeyHash> seen;
  const auto add = [&](::pel::Result<platform::Folder> folder) {
    if (folder && seen.insert(folder->Key()).second) folders.push_back(std::move(*folder));
  };
  if (auto lib = env.Child("lib")) {
    // Opened just now and never read: no seek back to its start.
    if (auto names = platform::ListDir(*lib, platform::ListDetail::Names, /*rewind=*/false).Complete()) {
      std::vector<std::string> found;
      for (const auto& entry : *names)
        if (StartsWith(entry.name, "python")) found.push_back(entry.name);
      std::sort(found.begin(), found.end());
      for (const auto& name : found)
        if (auto python = lib->Child(name)) add(python->Child("site-packages"));
    }
  }
  if (auto lib = env.Child("Lib")) add(lib->Child("site-packages"));
  return folders;
}

int64_t SumOfRecord(const ::pel::Result<std::string>& text) {
  if (!text) return 0;
  ByteSource in(*text);
  return SumThirdFields(in);
}

// Name and version from a metadata folder's name, split at the last hyphen;
// nullopt when there is no hyphen or only a leading one.
std::optional<Package> ParseDistInfo(const std::string& folder_name) {
  const std::string stem = folder_name.substr(0, folder_name.size() - std::string_view(".dist-info").size());
  const size_t dash = stem.rfind('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  Package package;
  package.name = Utf8Lower(stem.substr(0, dash));
  std::replace(package.name.begin(), package.name.end(), '_', '-');
  std::replace(package.name.begin(), package.name.end(), '.', '-');
  package.version = stem.substr(dash + 1);
  return package;
}

bool IsUrlSafeBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of ASCII digits that ends just before `end`.
size_t DigitsBefore(std::string_view text, size_t end) {
  size_t n = 0;
  while (n < end && IsDigit(text[end - 1 - n])) ++n;
  return n;
}

}  // namespace

// A fifo or device would block or never end; only files are read.
int64_t RecordBytes(const std::string& record_path) {
  return SumOfRecord(platform::ReadRegularFile(record_path, kMaxRecordBytes));
}

std::vector<Package> Packages(const std::string& env_dir) {
  auto env = platform::Folder::Open(env_dir);
  if (!env) return {};
  return Packages(*env);
}

std::vector<Package> Packages(const platform::Folder& env) {
  std::vector<Package> result;
  for (const platform::Folder& dir : SitePackageFolders(env)) {
    // Each folder is read here once, straight after it was opened.
    auto names = platform::ListDir(dir, platform::ListDetail::Names, /*rewind=*/false).Complete();
    if (!names) continue;
    std::vector<std::string> meta;
    for (const auto& entry : *names)
      if (MatchesDistInfo(entry.name)) meta.push_back(entry.name);
    std::sort(meta.begin(), meta.end());
    for (const std::string& name : meta) {
      auto package = ParseDistInfo(name);
      if (!package) continue;
      auto info = dir.Child(name);
      package->bytes = info ? SumOfRecord(info->ReadFile("RECORD", kMaxRecordBytes)) : 0;
      result.push_back(std::move(*package));
    }
  }
  std::stable_sort(result.begin(), result.end(), [](const Package& a, const Package& b) { return a.bytes > b.bytes; });
  return result;
}

namespace {

// A fixed name of the layout against a listed one, as the file system
// compares names (an open by name finds "Lib" for "lib" where case is
// ignored).
bool SameName(const std::string& listed, std::string_view fixed) {
  if (paths::kNativeStyle == paths::PathStyle::Windows) return Utf8Lower(listed) == Utf8Lower(fixed);
  return listed == fixed;
}

}  // namespace

PackageGatherer::PackageGatherer() { nodes_.push_back({.role = Role::Top, .parent = 0, .name = {}}); }

uint32_t PackageGatherer::Add(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<uint32_t>(nodes_.size());
}

void PackageGatherer::Listed(uint32_t at, const platform::Folder& folder,
                             const std::vector<platform::ListedEntry>& entries, bool complete) {
  Role role;
  {
    std::lock_guard lock(mu_);
    role = nodes_[at - 1].role;
  }
  // Read and sorted without the lock: the sizer's other threads list the
  // environment's other folders meanwhile.
  const bool site = role == Role::Site && complete;
  std::vector<std::string> metas;
  platform::FileKey key{};
  if (site) {
    key = folder.Key();
    for (const auto& entry : entries)
      if (MatchesDistInfo(entry.name)) metas.push_back(entry.name);
    std::sort(metas.begin(), metas.end());
  }
  // Read while the walk holds the folder open, relative to it.
  const int64_t record_bytes = role == Role::DistInfo ? SumOfRecord(folder.ReadFile("RECORD", kMaxRecordBytes)) : 0;

  std::lock_guard lock(mu_);
  Node& node = nodes_[at - 1];
  node.listed = true;
  node.complete = complete;
  if (site) {
    node.key = key;
    node.metas = std::move(metas);
  } else if (role == Role::DistInfo) {
    node.bytes = record_bytes;
  }
}

// The folders of the layout SitePackageFolders opens, each from its
// parent's listing: a listing that failed part-way yields none of the
// python* folders or packages, as a failed listing there does.
uint32_t PackageGatherer::Watch(uint32_t at, const std::string& name) {
  std::lock_guard lock(mu_);
  const Node& node = nodes_[at - 1];
  switch (node.role) {
    case Role::Top: {
      const bool lib = SameName(name, "lib"), upper_lib = SameName(name, "Lib");
      if (!lib && !upper_lib) return kNone;
      return Add({.role = Role::Lib, .parent = at, .name = name, .lib = lib, .upper_lib = upper_lib});
    }
    case Role::Lib:
      if (node.lib && node.complete && StartsWith(name, "python"))
        return Add({.role = Role::Python, .parent = at, .name = name});
      if (node.upper_lib && SameName(name, "site-packages"))
        return Add({.role = Role::Site, .parent = at, .name = name});
      return kNone;
    case Role::Python:
      if (SameName(name, "site-packages")) return Add({.role = Role::Site, .parent = at, .name = name});
      return kNone;
    case Role::Site:
      if (!node.complete || !MatchesDistInfo(name) || !ParseDistInfo(name)) return kNone;
      return Add({.role = Role::DistInfo, .parent = at, .name = name});
    case Role::DistInfo:
      return kNone;
  }
  return kNone;
}

std::vector<Package> PackageGatherer::Take() {
  std::lock_guard lock(mu_);
  // Every lib/python*/site-packages by the python* folder's name, then
  // Lib/site-packages, as SitePackageFolders orders them.
  std::vector<std::tuple<bool, std::string, uint32_t>> sites;  // Lib/site-packages last
  for (uint32_t id = 1; id <= nodes_.size(); ++id) {
    const Node& node = nodes_[id - 1];
    if (node.role != Role::Site || !node.complete) continue;
    const Node& above = nodes_[node.parent - 1];
    const bool python = above.role == Role::Python;
    sites.emplace_back(!python, python ? above.name : std::string(), id);
  }
  std::sort(sites.begin(), sites.end());
  std::unordered_map<uint32_t, std::unordered_map<std::string, int64_t>> bytes;  // by site, then metadata folder
  for (const Node& node : nodes_)
    if (node.role == Role::DistInfo && node.listed) bytes[node.parent][node.name] = node.bytes;
  std::vector<Package> result;
  std::unordered_set<platform::FileKey, platform::FileKeyHash> seen;
  for (const auto& [last, python, id] : sites) {
    const Node& site = nodes_[id - 1];
    if (!seen.insert(site.key).second) continue;
    const auto& sums = bytes[id];
    for (const std::string& name : site.metas) {
      auto package = ParseDistInfo(name);
      if (!package) continue;
      const auto sum = sums.find(name);
      package->bytes = sum == sums.end() ? 0 : sum->second;
      result.push_back(std::move(*package));
    }
  }
  std::stable_sort(result.begin(), result.end(), [](const Package& a, const Package& b) { return a.bytes > b.bytes; });
  return result;
}

std::string PoetryHash(const std::string& project_dir) {
  // Poetry hashes the project folder with its links resolved: a project
  // reached through a linked folder (a linked home) has the environment of
  // its real path.
  const auto real = platform::RealPath(project_dir);
  return PoetryHashOfRealPath(real ? *real : project_dir);
}

std::string PoetryHashOfRealPath(const std::string& real_dir) {
  const auto digest = platform::Sha256(paths::PathKey(real_dir));
  if (!digest) return "";
  return Base64Url(*digest).substr(0, 8);
}

std::optional<std::string> PoetryEnvHash(const std::string& env_dir) {
  // Hand-written form of ^.+-([A-Za-z0-9_-]{8})-py\d+\.\d+$ : the suffix
  // "-pyN.N" is fixed, so the hash sits at a known place before it.
  const std::string name = paths::BaseName(env_dir);
  const std::string_view text = name;
  size_t end = text.size();
  const size_t minor = DigitsBefore(text, end);
  if (minor == 0) return std::nullopt;
  end -= minor;
  if (end == 0 || text[end - 1] != '.') return std::nullopt;
  --end;
  const size_t major = DigitsBefore(text, end);
  if (major == 0) return std::nullopt;
  end -= major;
  if (end < 3 || text.substr(end - 3, 3) != "-py") return std::nullopt;
  end -= 3;
  // At least one character of name, a hyphen, then the eight.
  if (end < 10 || text[end - 9] != '-') return std::nullopt;
  const std::string_view hash = text.substr(end - 8, 8);
  if (!std::all_of(hash.begin(), hash.end(), IsUrlSafeBase64)) return std::nullopt;
  // "." does not match a line end.
  if (text.substr(0, end - 9).find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(hash);
}

}  // namespace pel::envs
