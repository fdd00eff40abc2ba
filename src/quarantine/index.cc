#include "quarantine/index.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "paths/paths.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/listing.h"
#include "platform/lock.h"

namespace pel::quarantine {

namespace {

constexpr const char* kRecordName = "quarantine-index.json";
constexpr const char* kSnapshotName = "quarantine-index.jsonl";
constexpr const char* kLockName = "quarantine-index.lock";
constexpr int kFormat = 1;
// Changes the record carries before the snapshot takes them in: the record
// is read by every command, the snapshot only when a listing needs it.
constexpr size_t kMaxChanges = 128;
// A folder's change time moves in the clock's coarse steps (up to 2 s on
// some file systems): a change made within the step of the one a stamp saw
// leaves the time as it was. A stamp taken this soon after the change time
// it saw is therefore checked against the folder's names before it is
// trusted, and taken again once the step has passed.
constexpr int64_t kCoarseClockNs = 3'000'000'000;

// What a quarantine folder looked like when the index last matched it.
struct Stamp {
  bool absent = true;
  uint64_t device = 0, inode = 0, links = 0;
  int64_t mtime = 0, taken = 0;
  bool SameFolderState(const Stamp& o) const {
    return absent == o.absent && device == o.device && inode == o.inode && links == o.links && mtime == o.mtime;
  }
};

struct Mark {
  bool removing = false;  // never taken as settled before its folder is gone
  int64_t since = 0;
};

struct Record {
  int64_t generation = 0;  // of the snapshot it applies to
  std::map<std::string, Stamp> stamps;
  std::optional<Instant> oldest;  // never later than any known item's time
  std::map<std::string, Mark> marks;
  std::map<std::string, Manifest> added;
  std::set<std::string> dropped;
  bool valid = false;  // read whole from the file
};

using ItemMap = std::map<std::string, Manifest>;  // by item folder

int64_t NowNs() { return UnixNanos(Now()); }

Stamp StampOf(const std::string& root) {
  Stamp s;
  s.taken = NowNs();
  auto info = platform::Lstat(root);
  if (!info) return s;
  s.absent = false;
  s.device = info->device;
  s.inode = info->inode;
  s.links = info->links;
  s.mtime = UnixNanos(info->mtime);
  return s;
}

// True when no change can hide behind the folder's change time: any later
// one moves it past the time this stamp was taken.
bool Settled(const Stamp& s) { return s.absent || s.taken - s.mtime >= kCoarseClockNs; }

enum class Trust { Changed, Trusted, CheckNames };

Trust Trust(const Stamp& stored, const Stamp& now) {
  if (!stored.SameFolderState(now)) return Trust::Changed;
  return Settled(stored) ? Trust::Trusted : Trust::CheckNames;
}

// Reads an object whose members named in keys must each come exactly once;
// read takes the value of each of them, other members are skipped.
template <class Read>
Status ReadFields(JsonReader& r, std::initializer_list<std::string_view> keys, Read read) {
  PEL_TRY(r.EnterObject());
  std::string key;
  uint32_t seen = 0;
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextKey(key));
    if (!more) break;
    const auto at = std::ranges::find(keys, key);
    if (at == keys.end()) {
      PEL_TRY(r.Skip());
      continue;
    }
    const uint32_t bit = 1u << (at - keys.begin());
    if (seen & bit) return Fail("index: repeated member " + key);
    seen |= bit;
    PEL_TRY(read(std::string_view(key)));
  }
  if (seen != (1u << keys.size()) - 1) return Fail("index: missing member");
  return Ok();
}

template <class Read>
Status ReadItems(JsonReader& r, Read read) {
  PEL_TRY(r.EnterArray());
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextItem());
    if (!more) return Ok();
    PEL_TRY(read());
  }
}

template <class T>
Status ReadInto(Result<T> value, T& into) {
  if (!value) return std::unexpected(std::move(value).error());
  into = *value;
  return Ok();
}

Status ReadStamp(JsonReader& r, Record& record) {
  Stamp st;
  std::string root;
  PEL_TRY(ReadFields(r, {"root", "absent", "device", "inode", "links", "mtime", "taken"}, [&](std::string_view key) {
    if (key == "root") return r.ReadString(root);
    if (key == "absent") return ReadInto(r.ReadBool(), st.absent);
    if (key == "device") return ReadInto(r.ReadUint64(), st.device);
    if (key == "inode") return ReadInto(r.ReadUint64(), st.inode);
    if (key == "links") return ReadInto(r.ReadUint64(), st.links);
    if (key == "mtime") return ReadInto(r.ReadInt64(), st.mtime);
    return ReadInto(r.ReadInt64(), st.taken);
  }));
  record.stamps[root] = st;
  return Ok();
}

Status ReadMark(JsonReader& r, Record& record) {
  Mark mark;
  std::string dir;
  PEL_TRY(ReadFields(r, {"dir", "removing", "since"}, [&](std::string_view key) {
    if (key == "dir") return r.ReadString(dir);
    if (key == "removing") return ReadInto(r.ReadBool(), mark.removing);
    return ReadInto(r.ReadInt64(), mark.since);
  }));
  record.marks[dir] = mark;
  return Ok();
}

// The manifest is read from its own text, by the manifest reader.
Status ReadAdded(JsonReader& r, std::string_view text, Record& record) {
  std::string dir;
  std::optional<Manifest> manifest;
  PEL_TRY(ReadFields(r, {"dir", "manifest"}, [&](std::string_view key) -> Status {
    if (key == "dir") return r.ReadString(dir);
    const size_t start = r.Offset();
    PEL_TRY(r.Skip());
    PEL_ASSIGN_OR_RETURN(manifest, ParseManifest(text.substr(start, r.Offset() - start)));
    return Ok();
  }));
  manifest->dir = dir;
  manifest->id = paths::BaseName(dir);
  record.added[dir] = std::move(*manifest);
  return Ok();
}

Status ReadRecord(std::string_view text, Record& record) {
  JsonReader r(text);
  int64_t format = 0;
  PEL_TRY(ReadFields(r, {"format", "generation", "stamps", "oldest", "marks", "added", "dropped"},
                     [&](std::string_view key) -> Status {
                       if (key == "format") return ReadInto(r.ReadInt64(), format);
                       if (key == "generation") return ReadInto(r.ReadInt64(), record.generation);
                       if (key == "stamps") return ReadItems(r, [&] { return ReadStamp(r, record); });
                       if (key == "marks") return ReadItems(r, [&] { return ReadMark(r, record); });
                       if (key == "added") return ReadItems(r, [&] { return ReadAdded(r, text, record); });
                       if (key == "dropped")
                         return ReadItems(r, [&]() -> Status {
                           std::string dir;
                           PEL_TRY(r.ReadString(dir));
                           record.dropped.insert(std::move(dir));
                           return Ok();
                         });
                       PEL_ASSIGN_OR_RETURN(const bool none, r.ReadNull());
                       if (none) return Ok();
                       std::string when;
                       PEL_TRY(r.ReadString(when));
                       PEL_ASSIGN_OR_RETURN(record.oldest, ParseInstant(when));
                       return Ok();
                     }));
  PEL_TRY(r.Finish());
  if (format != kFormat) return Fail("index: unknown format");
  return Ok();
}

// A record that cannot be read whole is not used at all: the index is then
// rebuilt from the manifests.
Record ParseRecord(const std::string& text) {
  Record r;
  if (!ReadRecord(text, r)) return Record{};
  r.valid = true;
  return r;
}

// Members in name order, as the record has always been written.
void WriteManifest(JsonWriter& w, const Manifest& m) {
  w.BeginObject();
  w.Key("bytes");
  w.Int(m.bytes);
  w.Key("definition_id");
  w.String(m.definition_id);
  w.Key("id");
  w.String(m.id);
  w.Key("original_path");
  w.String(m.original_path);
  w.Key("quarantined_at");
  w.String(FormatUtc(m.quarantined_at));
  w.EndObject();
}

void WriteStamp(JsonWriter& w, const std::string& root, const Stamp& s) {
  w.BeginObject();
  w.Key("absent");
  w.Bool(s.absent);
  w.Key("device");
  w.Uint(s.device);
  w.Key("inode");
  w.Uint(s.inode);
  w.Key("links");
  w.Uint(s.links);
  w.Key("mtime");
  w.Int(s.mtime);
  w.Key("root");
  w.String(root);
  w.Key("taken");
  w.Int(s.taken);
  w.EndObject();
}

std::string RecordText(const Record& r) {
  std::string text;
  JsonWriter w(text);
  w.BeginObject();
  w.Key("added");
  w.BeginArray();
  for (const auto& [dir, m] : r.added) {
    w.BeginObject();
    w.Key("dir");
    w.String(dir);
    w.Key("manifest");
    WriteManifest(w, m);
    w.EndObject();
  }
  w.EndArray();
  w.Key("dropped");
  w.BeginArray();
  for (const std::string& dir : r.dropped) w.String(dir);
  w.EndArray();
  w.Key("format");
  w.Int(kFormat);
  w.Key("generation");
  w.Int(r.generation);
  w.Key("marks");
  w.BeginArray();
  for (const auto& [dir, m] : r.marks) {
    w.BeginObject();
    w.Key("dir");
    w.String(dir);
    w.Key("removing");
    w.Bool(m.removing);
    w.Key("since");
    w.Int(m.since);
    w.EndObject();
  }
  w.EndArray();
  w.Key("oldest");
  if (r.oldest)
    w.String(FormatUtc(*r.oldest));
  else
    w.Null();
  w.Key("stamps");
  w.BeginArray();
  for (const auto& [root, s] : r.stamps) WriteStamp(w, root, s);
  w.EndArray();
  w.EndObject();
  return text;
}

// The generation in the snapshot's first line; nothing when the line is not
// an object holding it.
std::optional<int64_t> SnapshotGeneration(std::string_view line) {
  JsonReader r(line);
  std::optional<int64_t> generation;
  const Status read = ReadFields(r, {"generation"}, [&](std::string_view) -> Status {
    PEL_ASSIGN_OR_RETURN(generation, r.ReadInt64());
    return Ok();
  });
  if (!read || !r.Finish()) return std::nullopt;
  return generation;
}

// The snapshot: a line with its generation, then for each quarantine folder
// a line holding its path as a JSON string and one compact manifest per line.
std::optional<ItemMap> ParseSnapshot(const std::string& text, int64_t generation) {
  ItemMap items;
  size_t start = text.find('\n');
  if (start == std::string::npos) return std::nullopt;
  if (SnapshotGeneration(std::string_view(text).substr(0, start)) != generation) return std::nullopt;
  std::string root;
  for (++start; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;  // cut short
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.starts_with('"')) {
      JsonReader r(line);
      if (!r.ReadString(root) || !r.Finish()) return std::nullopt;
      continue;
    }
    auto m = ParseManifest(line);
    if (!m || root.empty()) return std::nullopt;
    m->dir = paths::JoinPath(root, m->id);
    items[m->dir] = std::move(*m);
  }
  return items;
}

std::string SnapshotText(const ItemMap& items, int64_t generation) {
  std::string text = "{\"generation\":" + std::to_string(generation) + "}\n";
  std::string root;
  for (const auto& [dir, m] : items) {
    const std::string parent = paths::ParentDir(dir);
    if (parent != root) {
      root = parent;
      JsonWriter::AppendQuoted(text, root);
      text += '\n';
    }
    Manifest named = m;
    named.id = paths::BaseName(dir);
    text += ManifestJson(named, false) + "\n";
  }
  return text;
}

std::optional<Instant> OldestOf(const ItemMap& items) {
  std::optional<Instant> oldest;
  for (const auto& [dir, m] : items)
    if (m.quarantined_at.Known() && (!oldest || m.quarantined_at < *oldest)) oldest = m.quarantined_at;
  return oldest;
}

// A file as it stands (identity, length, modification time), to tell
// whether it is still the one read; empty when it cannot be looked at.
std::string FileIdentity(const std::string& path) {
  auto info = platform::Lstat(path);
  if (!info) return "";
  return std::to_string(info->device) + ':' + std::to_string(info->inode) + ':' + std::to_string(info->length) + ':' +
         std::to_string(UnixNanos(info->mtime));
}

// True when an item of roots is marked: a listing reads it from disk.
bool MarkedIn(const Record& record, const std::vector<std::string>& roots) {
  const std::set<std::string> wanted(roots.begin(), roots.end());
  return std::ranges::any_of(record.marks,
                             [&](const auto& mark) { return wanted.contains(paths::ParentDir(mark.first)); });
}

// Everything a listing that reads the index alone depends on: the roots,
// the snapshot file and the record's whole text (stamps included).
std::string VersionText(const std::vector<std::string>& roots, const std::string& snapshot,
                        const std::string& record_text) {
  std::string text;
  for (const std::string& root : roots) {
    JsonWriter::AppendQuoted(text, root);
    text += '\n';
  }
  text += snapshot;
  text += '\n';
  text += record_text;
  return text;
}

// One pass under the lock: the record, and the snapshot once it is needed.
class Pass {
 public:
  Pass(std::string data_dir, const ReadItemFn& read_item) : dir_(std::move(data_dir)), read_item_(read_item) {
    auto text = platform::ReadRegularFile(Path(kRecordName), 64 << 20);
    if (!text) return;
    record_ = ParseRecord(*text);
    record_text_ = std::move(*text);
  }

  std::string Path(const char* name) const { return paths::JoinPath(dir_, name); }

  // False when a folder of roots changed behind the index's back, or the
  // record is missing or damaged.
  bool Matches(const std::vector<std::string>& roots) {
    if (!record_.valid) return false;
    for (const std::string& root : roots) {
      auto stored = record_.stamps.find(root);
      if (stored == record_.stamps.end()) return false;
      const Stamp now = StampOf(root);
      switch (Trust(stored->second, now)) {
        case Trust::Changed:
          return false;
        case Trust::CheckNames:
          names_listed_ = true;
          if (!SameNames(root)) return false;
          Retake(stored->second, now, root);
          break;
        case Trust::Trusted:
          break;
      }
    }
    return true;
  }

  // After the names of root matched the index: once the folder's change
  // time lies a whole step before now, the stamp taken before the listing is
  // kept, so that later passes trust it without listing again. Within the
  // step nothing is written (the names are checked again next time), nor
  // when the folder changed while its names were read.
  void Retake(Stamp& stored, const Stamp& before, const std::string& root) {
    if (!Settled(before) || !StampOf(root).SameFolderState(before)) return;
    stored = before;
    dirty_ = true;
  }

  // True when the item folders in root are those the index knows there
  // (settled or marked).
  bool SameNames(const std::string& root) {
    auto entries = platform::ListDir(root, platform::ListDetail::Names).Complete();
    if (!entries || !LoadSnapshot()) return false;
    std::set<std::string> known;
    for (auto it = snapshot_->lower_bound(root); it != snapshot_->end() && it->first.starts_with(root); ++it)
      if (paths::ParentDir(it->first) == root) known.insert(it->first);
    for (const auto& [dir, mark] : record_.marks)
      if (paths::ParentDir(dir) == root) known.insert(dir);
    size_t found = 0;
    for (const platform::ListedEntry& entry : *entries) {
      if (entry.type != platform::FileType::Directory) continue;
      if (!known.contains(paths::JoinPath(root, entry.name))) return false;
      ++found;
    }
    // A marked name may be gone; a settled one may not.
    size_t marked_gone = 0;
    for (const auto& [dir, mark] : record_.marks)
      if (paths::ParentDir(dir) == root && platform::NotExist(dir)) ++marked_gone;
    return found + marked_gone == known.size();
  }

  // Reads every item of roots from disk; the marks of items that still
  // have no readable manifest are kept, and so are those of other roots.
  void Rebuild(const std::vector<std::string>& roots) {
    ItemMap items;
    Record fresh;
    const std::set<std::string> wanted(roots.begin(), roots.end());
    for (const auto& [dir, mark] : record_.marks)
      if (!wanted.contains(paths::ParentDir(dir))) fresh.marks[dir] = mark;
    for (const std::string& root : roots) {
      auto entries = platform::ListDir(root, platform::ListDetail::Names).Complete();
      if (entries) {
        for (const platform::ListedEntry& entry : *entries) {
          if (entry.type != platform::FileType::Directory) continue;
          const std::string dir = paths::JoinPath(root, entry.name);
          if (auto m = read_item_(dir)) {
            items[dir] = std::move(*m);
            if (auto old = record_.marks.find(dir); old != record_.marks.end() && old->second.removing)
              fresh.marks[dir] = old->second;
          } else if (!platform::NotExist(dir)) {
            // No readable manifest yet (or any more): read from disk each time.
            fresh.marks[dir] = record_.marks.contains(dir) ? record_.marks[dir] : Mark{false, NowNs()};
          }
        }
      }
      // Taken after the reads: a leftover folder they removed is no change.
      fresh.stamps[root] = StampOf(root);
    }
    fresh.generation = record_.generation + 1;
    fresh.oldest = OldestOf(items);
    fresh.valid = true;
    record_ = std::move(fresh);
    snapshot_ = std::move(items);
    snapshot_dirty_ = dirty_ = rebuilt_ = true;
  }

  // Loads the snapshot with the record's changes applied; false when it is
  // missing, damaged or not the one the record names.
  bool LoadSnapshot() {
    if (snapshot_) return true;
    const std::string path = Path(kSnapshotName);
    const std::string before = FileIdentity(path);
    auto text = platform::ReadRegularFile(path, int64_t{1} << 40);
    if (text) snapshot_ = ParseSnapshot(*text, record_.generation);
    if (!snapshot_) return false;
    if (FileIdentity(path) == before) snapshot_identity_ = before;
    for (const std::string& dir : record_.dropped) snapshot_->erase(dir);
    for (const auto& [dir, m] : record_.added) (*snapshot_)[dir] = m;
    return true;
  }
  const ItemMap& All() const { return *snapshot_; }

  // Reads every marked item of roots from disk: what it holds now, with the
  // marks of settled items folded into the changes.
  ItemMap ReadMarks(const std::vector<std::string>& roots) {
    ItemMap found;
    const std::set<std::string> wanted(roots.begin(), roots.end());
    std::map<std::string, Stamp> before;
    for (const auto& [dir, mark] : record_.marks)
      if (const std::string root = paths::ParentDir(dir); wanted.contains(root) && !before.contains(root))
        before[root] = StampOf(root);
    for (auto it = record_.marks.begin(); it != record_.marks.end();) {
      const auto& [dir, mark] = *it;
      if (!wanted.contains(paths::ParentDir(dir))) {
        ++it;
        continue;
      }
      auto m = read_item_(dir);
      if (m) found[dir] = *m;
      if (m && !mark.removing) {
        // A manifest is written once and only goes after a new mark.
        if (snapshot_) (*snapshot_)[dir] = *m;
        record_.added[dir] = std::move(*m);
        record_.dropped.erase(dir);
        if (record_.added[dir].quarantined_at.Known() &&
            (!record_.oldest || record_.added[dir].quarantined_at < *record_.oldest))
          record_.oldest = record_.added[dir].quarantined_at;
      } else if (m || !platform::NotExist(dir)) {
        ++it;
        continue;
      }
      // Gone: every later folder of that name is made under a new mark.
      it = record_.marks.erase(it);
      dirty_ = true;
    }
    // A leftover folder the reads removed is the index's own change.
    for (const auto& [root, stamp] : before) RestampAfterOwnChange(root, stamp);
    return found;
  }

  void RestampAfterOwnChange(const std::string& root, const Stamp& before) {
    auto stored = record_.stamps.find(root);
    if (stored == record_.stamps.end() || !stored->second.SameFolderState(before)) return;
    Stamp after = StampOf(root);
    if (after.SameFolderState(before)) return;
    stored->second = after;
    dirty_ = true;
  }

  Record& Held() { return record_; }
  void Touch() { dirty_ = true; }

  void SetOldest(std::optional<Instant> oldest) {
    if (oldest == record_.oldest) return;
    record_.oldest = oldest;
    dirty_ = true;
  }

  // Writes what changed: the snapshot first, so that a record never names
  // a snapshot that is not there.
  void Save() {
    if (snapshot_ && (snapshot_dirty_ || record_.added.size() + record_.dropped.size() > kMaxChanges)) {
      const int64_t generation = record_.generation + 1;
      if (platform::WriteFileReplacing(Path(kSnapshotName), SnapshotText(*snapshot_, generation))) {
        record_.generation = generation;
        record_.added.clear();
        record_.dropped.clear();
        record_.oldest = OldestOf(*snapshot_);
        dirty_ = true;
      }
    }
    if (dirty_) platform::WriteFileReplacing(Path(kRecordName), RecordText(record_));
  }

  // What this pass's listing rests on, when it read the index alone and left
  // it as it found it; empty otherwise.
  std::string Version(const std::vector<std::string>& roots) const {
    if (rebuilt_ || names_listed_ || dirty_ || snapshot_identity_.empty() || MarkedIn(record_, roots)) return "";
    return VersionText(roots, snapshot_identity_, record_text_);
  }

 private:
  std::string dir_;
  const ReadItemFn& read_item_;
  Record record_;
  std::string record_text_;  // as read
  std::optional<ItemMap> snapshot_;
  std::string snapshot_identity_;  // of the file the snapshot was read whole from
  bool snapshot_dirty_ = false;
  bool dirty_ = false;
  bool rebuilt_ = false;
  bool names_listed_ = false;
};

// Items of roots in the listing's order: roots in order, names in order.
std::vector<Manifest> Ordered(const ItemMap& items, const std::vector<std::string>& roots) {
  std::vector<Manifest> out;
  for (const std::string& root : roots)
    for (auto it = items.lower_bound(root); it != items.end() && it->first.starts_with(root); ++it)
      if (paths::ParentDir(it->first) == root) out.push_back(it->second);
  return out;
}

// The old way, for a data folder where the index cannot be kept (its lock
// cannot be had): every manifest read.
std::vector<Manifest> ReadAll(const std::vector<std::string>& roots, const ReadItemFn& read_item) {
  ItemMap items;
  for (const std::string& root : roots) {
    auto entries = platform::ListDir(root, platform::ListDetail::Names).Complete();
    if (!entries) continue;
    for (const platform::ListedEntry& entry : *entries) {
      if (entry.type != platform::FileType::Directory) continue;
      const std::string dir = paths::JoinPath(root, entry.name);
      if (auto m = read_item(dir)) items[dir] = std::move(*m);
    }
  }
  return Ordered(items, roots);
}

std::vector<Manifest> FilterUpTo(std::vector<Manifest> items, Instant cutoff) {
  std::erase_if(items, [&](const Manifest& m) { return !m.quarantined_at.Known() || m.quarantined_at > cutoff; });
  return items;
}

}  // namespace

std::vector<Manifest> Index::Items(const std::vector<std::string>& roots, std::string* version) const {
  if (version) version->clear();
  auto lock = platform::FileLock::Acquire(paths::JoinPath(data_dir_, kLockName));
  if (!lock) return ReadAll(roots, read_item_);
  Pass pass(data_dir_, read_item_);
  if (!pass.Matches(roots) || !pass.LoadSnapshot()) pass.Rebuild(roots);
  ItemMap items = pass.All();
  // A marked item is what the disk holds, whatever the snapshot says.
  for (const auto& [dir, mark] : pass.Held().marks) items.erase(dir);
  for (auto& [dir, m] : pass.ReadMarks(roots)) items[dir] = std::move(m);
  pass.SetOldest(OldestOf(pass.All()));
  pass.Save();
  if (version) *version = pass.Version(roots);
  return Ordered(items, roots);
}

std::string Index::Version(const std::vector<std::string>& roots) const {
  auto lock = platform::FileLock::Acquire(paths::JoinPath(data_dir_, kLockName));
  if (!lock) return "";
  auto text = platform::ReadRegularFile(paths::JoinPath(data_dir_, kRecordName), 64 << 20);
  if (!text) return "";
  const Record record = ParseRecord(*text);
  if (!record.valid || MarkedIn(record, roots)) return "";
  // The stamps as a listing's pass trusts them: a folder that must have its
  // names checked has no version.
  for (const std::string& root : roots) {
    const auto stored = record.stamps.find(root);
    if (stored == record.stamps.end() || Trust(stored->second, StampOf(root)) != Trust::Trusted) return "";
  }
  const std::string snapshot = FileIdentity(paths::JoinPath(data_dir_, kSnapshotName));
  if (snapshot.empty()) return "";
  return VersionText(roots, snapshot, *text);
}

std::vector<Manifest> Index::ItemsUpTo(const std::vector<std::string>& roots, Instant cutoff) const {
  std::vector<Manifest> all;
  bool known = false;
  {
    auto lock = platform::FileLock::Acquire(paths::JoinPath(data_dir_, kLockName));
    if (!lock) return FilterUpTo(ReadAll(roots, read_item_), cutoff);
    Pass pass(data_dir_, read_item_);
    // Nothing that old is known, and nothing settled may be older: only
    // the marked items can be.
    known = pass.Matches(roots) && (!pass.Held().oldest || *pass.Held().oldest > cutoff) &&
            pass.Held().added.size() + pass.Held().dropped.size() <= kMaxChanges;
    if (known) {
      for (auto& [dir, m] : pass.ReadMarks(roots)) all.push_back(std::move(m));
      pass.Save();
    }
  }
  // The lock is not reentrant: the full listing takes it again.
  if (!known) all = Items(roots);
  return FilterUpTo(std::move(all), cutoff);
}

Status Index::MakeItemFolder(const std::string& dir) const {
  auto lock = platform::FileLock::Acquire(paths::JoinPath(data_dir_, kLockName));
  if (!lock) return platform::MakeDir(dir, 0755);
  Pass pass(data_dir_, read_item_);
  const std::string root = paths::ParentDir(dir);
  const Stamp before = StampOf(root);
  PEL_TRY(platform::MakeDir(dir, 0755));
  pass.Held().marks[dir] = Mark{false, NowNs()};
  pass.Touch();
  pass.RestampAfterOwnChange(root, before);
  pass.Save();
  return Ok();
}

void Index::BeginRemoval(const std::vector<std::string>& dirs) const {
  if (dirs.empty()) return;
  auto lock = platform::FileLock::Acquire(paths::JoinPath(data_dir_, kLockName));
  if (!lock) return;
  Pass pass(data_dir_, read_item_);
  for (const std::string& dir : dirs) pass.Held().marks[dir] = Mark{true, NowNs()};
  pass.Touch();
  pass.Save();
}

std::vector<Status> Index::RemoveItemFolders(const std::vector<std::string>& dirs) const {
  std::vector<Status> results;
  auto lock = platform::FileLock::Acquire(paths::JoinPath(data_dir_, kLockName));
  if (!lock) {
    for (const std::string& dir : dirs) results.push_back(platform::RemoveEmptyDir(dir));
    return results;
  }
  Pass pass(data_dir_, read_item_);
  for (const std::string& dir : dirs) {
    const std::string root = paths::ParentDir(dir);
    const Stamp before = StampOf(root);
    results.push_back(platform::RemoveEmptyDir(dir));
    if (!results.back()) continue;
    Record& r = pass.Held();
    r.marks.erase(dir);
    r.added.erase(dir);
    r.dropped.insert(dir);
    pass.Touch();
    pass.RestampAfterOwnChange(root, before);
  }
  pass.Save();
  return results;
}

}  // namespace pel::quarantine
