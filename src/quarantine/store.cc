#include "quarantine/store.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "base/human.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/strings.h"
#include "paths/paths.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "platform/listing.h"
#include "platform/volume.h"
#include "quarantine/index.h"

namespace pel::quarantine {

namespace {

constexpr const char* kManifestName = "manifest.json";
constexpr const char* kManifestTempName = "manifest.json.tmp";
constexpr const char* kPayloadName = "payload";
// A payload being purged is renamed to this first, so that a purge that
// stops halfway never leaves a partial tree that looks restorable.
constexpr const char* kPurgingName = "purging";
constexpr const char* kRootsFile = "quarantine-roots.txt";
constexpr const char* kLocksFolder = "locks";
constexpr const char* kDataLockName = "state.lock";
constexpr const char* kVolumeFolder = ".pellarund-quarantine";
// A manifest is a few hundred bytes; anything far larger is not one.
constexpr int64_t kMaxManifestBytes = 64 * 1024;
// Item folders left by a move that was stopped before its manifest was in
// place are removed once this old; a younger one may belong to a move that
// is running now.
constexpr auto kLeftoverAge = std::chrono::minutes(10);

std::string Join(const std::string& dir, const char* name) { return paths::JoinPath(dir, name); }

// Creates a quarantine folder (and missing parents) and makes the new names
// durable, so a crash after the first move into it cannot lose the folder.
Status EnsureFolder(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string d = dir; !platform::Lstat(d) && paths::ParentDir(d) != d; d = paths::ParentDir(d))
    missing.push_back(d);
  if (missing.empty()) return Ok();
  PEL_TRY(platform::MakeDirs(dir, 0755));
  for (const std::string& d : missing) PEL_TRY(platform::SyncDir(paths::ParentDir(d)));
  return Ok();
}

// The folders on the way from the volume's root to path's parent that lie on
// path's own mount, outermost first: where the volume's quarantine can go
// when its root is not the user's to write. The climb stops at a link.
std::vector<std::string> QuarantineBases(const std::string& volume, const std::string& path) {
  std::vector<std::string> bases;
  auto here = platform::Lstat(paths::ParentDir(path));
  if (!here) return {volume};
  for (std::string dir = paths::ParentDir(path);; dir = paths::ParentDir(dir)) {
    if (paths::PathKey(dir) == paths::PathKey(volume)) break;
    auto info = platform::Lstat(dir);
    if (!info || !info->IsDir() || info->is_link || info->device != here->device || info->mount_id != here->mount_id)
      break;
    bases.push_back(dir);
    if (paths::ParentDir(dir) == dir) break;
  }
  bases.push_back(volume);
  std::reverse(bases.begin(), bases.end());
  return bases;
}

// Makes quarantine ready to hold items of a path on device and mount: an
// existing plain folder of the user on that mount, or a new one. A
// permission error means that the user cannot put one there.
Status ReadyQuarantine(const std::string& quarantine, const platform::FileInfo& path_info) {
  auto info = platform::Lstat(quarantine);
  if (!info && info.error().kind == ErrorKind::NotExist) {
    PEL_TRY(EnsureFolder(quarantine));
    info = platform::Lstat(quarantine);
  }
  if (!info) return std::unexpected(info.error());
  // A link planted at that name would carry the user's data elsewhere, and
  // another user's folder would hand it to them.
  if (!info->IsDir() || info->is_link || info->device != path_info.device || info->mount_id != path_info.mount_id)
    return Fail(quarantine + " is not a plain folder", ErrorKind::Permission);
  if (!info->owned_by_user) return Fail(quarantine + " belongs to another user", ErrorKind::Permission);
  return Ok();
}

// Removes an item folder left by a stopped move: one that holds nothing, or
// only the manifest's temporary file, and is old enough. Never a payload:
// only that one file and the then empty folder are removed.
void RemoveLeftover(const std::string& dir) {
  auto names = platform::ListDir(dir, platform::ListDetail::Names).Complete();
  if (!names) return;
  for (const platform::ListedEntry& entry : *names)
    if (entry.name != kManifestTempName) return;
  auto info = platform::Lstat(dir);
  if (!info || IsNoTime(info->mtime) || Now() - info->mtime < kLeftoverAge) return;
  platform::RemoveFile(Join(dir, kManifestTempName));
  platform::RemoveEmptyDir(dir);
}

std::optional<Manifest> ReadItem(const std::string& dir);

Index IndexOf(const Store& store) { return Index(store.data_dir, ReadItem); }

// Removes an item folder whose payload is gone: its manifest, then the
// folder. Never a payload.
Status ClearItem(const Index& index, const std::string& dir) {
  index.BeginRemoval({dir});
  platform::RemoveFile(Join(dir, kManifestName));
  platform::RemoveFile(Join(dir, kManifestTempName));
  return index.RemoveItemFolders({dir}).front();
}

}  // namespace

std::string ManifestJson(const Manifest& manifest, bool indent) {
  std::string text;
  // Invalid UTF-8 cannot be written as JSON; Move refuses such paths, so the
  // writer only ever replaces bytes of a hand-built record.
  JsonWriter w(text, indent ? 2 : -1, JsonMarkup::Escaped);
  w.BeginObject();
  w.Key("id");
  w.String(manifest.id);
  w.Key("original_path");
  w.String(manifest.original_path);
  w.Key("definition_id");
  w.String(manifest.definition_id);
  w.Key("bytes");
  w.Int(manifest.bytes);
  w.Key("quarantined_at");
  w.String(FormatUtc(manifest.quarantined_at));
  w.EndObject();
  return text;
}

// Read in one pass without a document tree: the automatic purge at the
// start of every command reads every manifest.
Result<Manifest> ParseManifest(std::string_view text) {
  const auto not_object = [] { return Fail("manifest: not a JSON object"); };
  JsonReader r(text);
  if (auto type = r.Peek(); !type || *type != JsonType::Object || !r.EnterObject()) return not_object();
  Manifest m;
  std::string key, when;
  // A member of the wrong type; reported once the whole text proved valid.
  std::optional<Error> wrong;
  for (;;) {
    auto more = r.NextKey(key);
    if (!more) return not_object();
    if (!*more) break;
    std::string* field = key == "id"               ? &m.id
                         : key == "original_path"  ? &m.original_path
                         : key == "definition_id"  ? &m.definition_id
                         : key == "quarantined_at" ? &when
                                                   : nullptr;
    auto type = r.Peek();
    if (!type) return not_object();
    // A missing or null member leaves its field empty.
    if (*type == JsonType::Null) {
      if (field) field->clear();
      if (key == "bytes") m.bytes = 0;
    } else if (field && *type == JsonType::String) {
      if (!r.ReadString(*field)) return not_object();
      continue;
    } else if (key == "bytes" && *type == JsonType::Number) {
      auto bytes = r.ReadInt64();
      if (!bytes) return Fail("manifest: bytes is not a 64-bit integer");
      m.bytes = *bytes;
      continue;
    } else if ((field || key == "bytes") && !wrong) {
      wrong = Error{"manifest: " + key + (field ? " is not a string" : " is not a 64-bit integer")};
    }
    if (!r.Skip()) return not_object();
  }
  if (!r.Finish()) return not_object();
  if (wrong) return std::unexpected(*wrong);
  // A time that cannot be read leaves the item's age unknown: it is still
  // listed and restorable, and only a purge of everything removes it.
  if (!when.empty() && when != kZeroTimeText) {
    if (auto t = ParseInstant(when)) m.quarantined_at = *t;
  }
  if (!paths::IsAbs(m.original_path)) return Fail("manifest: original_path is not absolute");
  return m;
}

std::string Store::Home() const { return Join(data_dir, "quarantine"); }

std::vector<std::string> Store::Roots() const {
  std::vector<std::string> roots{Home()};
  auto text = platform::ReadRegularFile(Join(data_dir, kRootsFile), 16 << 20);
  if (!text) return roots;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string line(TrimSpace(std::string_view(*text).substr(start, end - start)));
    // A relative line would name a folder below whatever the working folder
    // happens to be; it can only come from a damaged file.
    if (!line.empty() && paths::IsAbs(line)) roots.push_back(line);
    start = end + 1;
  }
  return roots;
}

Store::Own Store::AgainstOwnFolders(const std::string& abs) const {
  std::vector<std::string> own = Roots();
  own.push_back(data_dir);
  for (const std::string& folder : own) {
    if (paths::Within(abs, folder)) return Own::Inside;
    if (paths::Within(folder, abs)) return Own::Contains;
  }
  if (paths::InsideAny(abs, own)) return Own::Inside;
  // Above an own folder: the path's own identity encloses one of them.
  auto id = platform::ResolvedIdentity(abs);
  if (!id) return Own::Apart;
  for (const std::string& folder : own) {
    if (platform::NotExist(folder)) continue;
    const std::vector<platform::FileKey> above = paths::EnclosingIdentities(folder);
    if (std::find(above.begin(), above.end(), *id) != above.end()) return Own::Contains;
  }
  return Own::Apart;
}

Result<platform::FileLock> Store::LockDataFiles() const {
  PEL_TRY(platform::MakeDirs(data_dir, 0755));
  return platform::FileLock::Acquire(Join(data_dir, kDataLockName));
}

Result<platform::FileLock> Store::LockItem(const std::string& id) const {
  const std::string locks = Join(data_dir, kLocksFolder);
  PEL_TRY(platform::MakeDirs(locks, 0755));
  return platform::FileLock::Acquire(Join(locks, id.c_str()), /*transient=*/true);
}

Status Store::Remember(const std::string& dir) const {
  PEL_ASSIGN_OR_RETURN(const platform::FileLock lock, LockDataFiles());
  const std::vector<std::string> roots = Roots();
  if (std::find(roots.begin(), roots.end(), dir) != roots.end()) return Ok();
  if (dir.find_first_of("\r\n") != std::string::npos)
    return Fail("can't record the quarantine folder " + Quote(dir) + ": its path holds a line break");
  return platform::AppendLinesDurable(Join(data_dir, kRootsFile), dir + "\n");
}

Result<std::string> Store::TargetQuarantine(const std::string& path) const {
  PEL_ASSIGN_OR_RETURN(const std::string home_volume, platform::VolumeRoot(Home()));
  PEL_ASSIGN_OR_RETURN(const std::string volume, platform::VolumeRoot(path));
  if (paths::PathKey(volume) == paths::PathKey(home_volume)) return Home();
  const std::string context = "can't create quarantine on " + path + "'s volume";
  PEL_ASSIGN_OR_RETURN(const platform::FileInfo path_info, platform::Lstat(path));
  // The volume's root first. Where the user may not write there (a disk
  // mounted by the administrator), the highest folder on the way to the
  // path that the user can write takes the quarantine: still on the path's
  // own mount, so the move stays a rename, and listed in the roots file.
  std::optional<Error> refusal;
  for (const std::string& base : QuarantineBases(volume, path)) {
    const std::string quarantine = Join(base, kVolumeFolder);
    Status ready = ReadyQuarantine(quarantine, path_info);
    if (ready) {
      PEL_TRY(Remember(quarantine));
      return quarantine;
    }
    if (ready.error().kind != ErrorKind::Permission) return Wrap(context, ready.error());
    if (!refusal) refusal = ready.error();
  }
  return Wrap(context, *refusal);
}

Result<Manifest> Store::Move(const std::string& path, const std::string& definition_id, int64_t bytes) const {
  PEL_ASSIGN_OR_RETURN(const std::string abs, paths::Absolute(path));
  PEL_ASSIGN_OR_RETURN(const platform::FileInfo info, platform::Lstat(abs));
  if (info.is_link) return Fail(abs + " is a link or junction; not moving it");
  switch (AgainstOwnFolders(abs)) {
    case Own::Inside:
      return Fail(abs + " is inside Pellarund's own folders");
    case Own::Contains:
      return Fail(abs + " contains Pellarund's own folders; not moving it");
    case Own::Apart:
      break;
  }
  // A file system mounted below would travel with the rename, and a later
  // purge would reach into files that belong elsewhere.
  if (info.IsDir()) {
    PEL_ASSIGN_OR_RETURN(const std::vector<std::string> mounts, platform::MountPointsWithin(abs));
    if (!mounts.empty()) return Fail(abs + " contains a mount point (" + mounts.front() + "); not moving it");
  }
  // The manifest must name the path exactly, and JSON holds only UTF-8.
  if (!IsValidUtf8(abs)) return Fail(abs + " couldn't be moved: its path is not valid UTF-8");
  if (definition_id.find_first_of(std::string("/\\\0", 3)) != std::string::npos || !IsValidUtf8(definition_id))
    return Fail("invalid definition id " + Quote(definition_id));

  PEL_TRY(EnsureFolder(Home()));
  PEL_ASSIGN_OR_RETURN(const std::string quarantine, TargetQuarantine(abs));

  std::mt19937 random(std::random_device{}());
  Manifest m;
  // Held until the payload is in place: a purge that lists the new item
  // meanwhile waits rather than clearing it half made.
  std::optional<platform::FileLock> lock;
  for (int attempt = 0;; ++attempt) {
    m.id = definition_id + "-" + std::to_string(static_cast<uint32_t>(random()));
    m.dir = paths::JoinPath(quarantine, m.id);
    lock.reset();
    PEL_ASSIGN_OR_RETURN(platform::FileLock held, LockItem(m.id));
    lock.emplace(std::move(held));
    auto made = IndexOf(*this).MakeItemFolder(m.dir);
    if (made) break;
    if (made.error().kind != ErrorKind::Exist || attempt >= 100) return std::unexpected(made.error());
  }
  m.original_path = abs;
  m.definition_id = definition_id;
  m.bytes = bytes;
  m.quarantined_at = Now();

  // The manifest is durable before the payload moves, so a crash at any
  // moment leaves either the original in place or a restorable item.
  const std::string manifest_path = Join(m.dir, kManifestName);
  Status written = platform::SyncDir(quarantine);
  if (written) written = platform::WriteFileDurable(manifest_path, ManifestJson(m));
  if (!written) {
    ClearItem(IndexOf(*this), m.dir);
    return std::unexpected(written.error());
  }
  if (auto moved = platform::RenameNoReplace(abs, Join(m.dir, kPayloadName)); !moved) {
    // Never a tree removal here: only the two things this call created go.
    ClearItem(IndexOf(*this), m.dir);
    return Wrap(abs + " couldn't be moved; close any program using it and retry", moved.error());
  }
  // The move has happened; a failed sync cannot undo it, so it is not an error.
  platform::SyncDir(m.dir);
  platform::SyncDir(paths::ParentDir(abs));
  return m;
}

namespace {

// Reads the item folder dir: its manifest, with Dir set. A folder without
// one is left by a stopped move and goes once it is old enough.
std::optional<Manifest> ReadItem(const std::string& dir) {
  auto text = platform::ReadRegularFile(Join(dir, kManifestName), kMaxManifestBytes);
  if (!text) {
    if (text.error().kind == ErrorKind::NotExist) RemoveLeftover(dir);
    return std::nullopt;
  }
  auto manifest = ParseManifest(*text);
  if (!manifest) return std::nullopt;
  manifest->dir = dir;
  // The folder's name is the id every operation finds the item by; a
  // manifest copied or edited by hand may say otherwise.
  manifest->id = paths::BaseName(dir);
  return std::move(*manifest);
}

// An id can only be an item folder's name: one element of a path, so that
// a lookup never leaves the quarantine root.
bool ItemName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

std::vector<std::string> Store::DistinctRoots() const {
  std::vector<std::string> roots;
  std::set<std::string> seen;
  for (std::string& root : Roots())
    if (seen.insert(paths::PathKey(root)).second) roots.push_back(std::move(root));
  return roots;
}

std::vector<Manifest> Store::List() const { return VersionedList().items; }

Store::Listing Store::VersionedList() const {
  Listing listing;
  listing.items = IndexOf(*this).Items(DistinctRoots(), &listing.version);
  std::stable_sort(listing.items.begin(), listing.items.end(),
                   [](const Manifest& a, const Manifest& b) { return a.quarantined_at < b.quarantined_at; });
  return listing;
}

std::string Store::ListVersion() const { return IndexOf(*this).Version(DistinctRoots()); }

// The id names its item folder, so each root is asked for that one folder:
// the cost does not grow with the number of items.
Result<Manifest> Store::Find(const std::string& id, const std::vector<std::string>& roots) const {
  if (ItemName(id)) {
    for (const std::string& root : roots) {
      std::optional<Manifest> m = ReadItem(paths::JoinPath(root, id));
      if (m) return std::move(*m);
    }
  }
  return Fail(id + ": not in quarantine");
}

Result<Manifest> Store::Restore(const std::string& id) const {
  return std::move(Restore(std::vector<std::string>{id}).front());
}

// Every payload is put back first, then each folder involved is synced once,
// all side by side, and only then are the emptied items removed: a batch
// waits for about one disk flush instead of two per item, and no manifest
// goes before its payload's rename is durable.
std::vector<Result<Manifest>> Store::Restore(const std::vector<std::string>& ids) const {
  const std::vector<std::string> roots = DistinctRoots();
  // Every item's lock first, in id order, so that two batches never wait
  // for each other; an id that is no item's name has no lock to take.
  std::map<std::string, Result<platform::FileLock>> locks;
  for (const std::string& id : std::set<std::string>(ids.begin(), ids.end()))
    if (ItemName(id)) locks.emplace(id, LockItem(id));
  std::vector<Result<Manifest>> results;
  std::set<std::string> seen, to_sync;
  for (const std::string& id : ids) {
    // Put back once already: its manifest is still there, but not its payload.
    if (!seen.insert(id).second) {
      results.push_back(Fail(id + ": not in quarantine"));
      continue;
    }
    if (auto lock = locks.find(id); lock != locks.end() && !lock->second) {
      results.push_back(std::unexpected(lock->second.error()));
      continue;
    }
    results.push_back(PutBack(id, roots));
    if (!results.back()) continue;
    to_sync.insert(paths::ParentDir(results.back()->original_path));
    to_sync.insert(results.back()->dir);
  }
  platform::SyncDirs({to_sync.begin(), to_sync.end()});
  std::vector<std::string> emptied;
  for (const Result<Manifest>& m : results)
    if (m) emptied.push_back(m->dir);
  const Index index = IndexOf(*this);
  index.BeginRemoval(emptied);
  for (const std::string& dir : emptied) platform::RemoveFile(Join(dir, kManifestName));
  index.RemoveItemFolders(emptied);
  return results;
}

Result<Manifest> Store::PutBack(const std::string& id, const std::vector<std::string>& roots) const {
  PEL_ASSIGN_OR_RETURN(const Manifest m, Find(id, roots));
  const std::string payload = Join(m.dir, kPayloadName);
  if (auto info = platform::Lstat(payload); !info) {
    if (info.error().kind != ErrorKind::NotExist) return std::unexpected(info.error());
    // What a stopped purge left is never put back as if it were whole.
    if (!platform::NotExist(Join(m.dir, kPurgingName)))
      return Fail(id + ": partly purged when a purge stopped part-way; it can't be restored, only purged");
    // The folder is back where it came from: a restore renamed it there and
    // stopped before it cleared the item.
    if (!platform::NotExist(m.original_path)) {
      ClearItem(IndexOf(*this), m.dir);
      return Fail(id + ": already back at " + m.original_path + "; cleared it from the quarantine");
    }
    // Remains of a move that never happened: removing them cannot touch a
    // payload, which is never removed here.
    ClearItem(IndexOf(*this), m.dir);
    return Fail(id + ": nothing to restore, the original was never moved");
  }
  // A manifest that points into a quarantine or the data folder would hand
  // the data to a purge or mix it into the program's own files.
  if (AgainstOwnFolders(m.original_path) != Own::Apart)
    return Fail(m.original_path + " is inside Pellarund's own folders; not restoring " + id + " there");
  const std::string exists = m.original_path + " already exists; move it away first";
  if (auto there = platform::Lstat(m.original_path); there || there.error().kind != ErrorKind::NotExist)
    return Fail(exists, ErrorKind::Exist);
  PEL_TRY(platform::MakeDirs(paths::ParentDir(m.original_path), 0755));
  if (auto back = platform::RenameNoReplace(payload, m.original_path); !back) {
    if (back.error().kind == ErrorKind::Exist) return Fail(exists, ErrorKind::Exist);
    return std::unexpected(back.error());
  }
  return m;
}

// Hides the payload under the purging name (durably), removes it, then the
// manifest and the folder. The purging name marks the item as no longer
// whole before anything is deleted: a payload whose removal failed before
// anything went is put back under its name and stays restorable; once
// anything is gone, what is left stays under the purging name, which Restore
// refuses and the next purge finishes.
Result<bool> Store::RemoveItem(const Manifest& item) const {
  const std::string payload = Join(item.dir, kPayloadName);
  const std::string purging = Join(item.dir, kPurgingName);
  // Below a mount point lie files of another folder: the item is left whole
  // until it is unmounted. (The removal itself also stops at any mount point
  // it meets, for one mounted meanwhile.)
  for (const std::string& dir : {payload, purging}) {
    auto mounts = platform::MountPointsWithin(dir);
    if (mounts && !mounts->empty())
      return Fail(item.id + ": a file system is mounted at " + mounts->front() + "; unmount it, then purge again");
  }
  // A failure to hide the payload is told of the item's folder: the
  // purging name does not exist, and a read-only volume refuses it alike.
  const auto failed = [&](const Error& e) {
    const size_t cause = e.message.rfind(": ");
    return Fail("remove " + item.dir + ": " + (cause == std::string::npos ? e.message : e.message.substr(cause + 2)),
                e.kind);
  };
  bool freed = false;
  if (!platform::NotExist(purging)) {
    freed = true;
    PEL_TRY(platform::RemoveTree(purging));
  }
  if (auto hidden = platform::RenameNoReplace(payload, purging); !hidden) {
    if (hidden.error().kind != ErrorKind::NotExist) return failed(hidden.error());
  } else {
    freed = true;
    bool removed_any = false;
    Status removed = platform::SyncDir(item.dir);
    if (removed) removed = platform::RemoveTree(purging, &removed_any);
    if (!removed) {
      if (!removed_any) platform::RenameNoReplace(purging, payload);
      return std::unexpected(removed.error());
    }
  }
  const Index index = IndexOf(*this);
  index.BeginRemoval({item.dir});
  if (auto gone = platform::RemoveFile(Join(item.dir, kManifestName));
      !gone && gone.error().kind != ErrorKind::NotExist)
    return std::unexpected(gone.error());
  platform::RemoveFile(Join(item.dir, kManifestTempName));
  PEL_TRY(index.RemoveItemFolders({item.dir}).front());
  return freed;
}

std::optional<Manifest> Store::LockedAgain(const Manifest& item, std::optional<platform::FileLock>& lock) const {
  auto held = LockItem(item.id);
  if (!held) return std::nullopt;
  lock.emplace(std::move(*held));
  return ReadItem(item.dir);
}

PurgeResult Store::PurgeItems(const std::vector<Manifest>& items, std::optional<Instant> cutoff) const {
  PurgeResult result;
  std::vector<std::string> failures;
  for (const Manifest& listed : items) {
    // A restore or another purge may have taken the item since it was
    // listed: then it is not this purge's to count.
    std::optional<platform::FileLock> lock;
    const std::optional<Manifest> m = LockedAgain(listed, lock);
    if (!m) {
      if (!lock) failures.push_back(listed.id + ": can't lock the item");
      continue;
    }
    // The listing came from the index; the age that counts is the manifest's.
    if (cutoff && (!m->quarantined_at.Known() || m->quarantined_at > *cutoff)) continue;
    auto removed = RemoveItem(*m);
    if (!removed) {
      failures.push_back(removed.error().message);
      continue;
    }
    ++result.count;
    // Remains without a payload freed nothing.
    if (*removed) result.bytes = SaturatingAdd(result.bytes, m->bytes);
  }
  if (!failures.empty()) result.error = Error{pel::Join(failures, "\n")};
  return result;
}

PurgeResult Store::Purge(std::chrono::nanoseconds max_age) const {
  if (max_age <= std::chrono::nanoseconds::zero()) return PurgeItems(List());
  // An item whose quarantine time is unknown has no known age: only a purge
  // of everything removes it, never the automatic one. The cutoff is a
  // recent time, so it is taken in nanoseconds and compared in any year.
  // The index answers without reading every manifest when none is that old.
  const Instant cutoff(Now() - max_age);
  std::vector<Manifest> items = IndexOf(*this).ItemsUpTo(DistinctRoots(), cutoff);
  std::stable_sort(items.begin(), items.end(),
                   [](const Manifest& a, const Manifest& b) { return a.quarantined_at < b.quarantined_at; });
  return PurgeItems(items, cutoff);
}

PurgeResult Store::PurgeIDs(const std::vector<std::string>& ids) const {
  const std::vector<std::string> roots = DistinctRoots();
  std::vector<Manifest> items;
  std::set<std::string> taken;
  for (const std::string& id : ids) {
    if (!taken.insert(id).second) continue;
    if (auto m = Find(id, roots)) items.push_back(std::move(*m));
  }
  return PurgeItems(items);
}

}  // namespace pel::quarantine
