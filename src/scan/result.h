// The scan's input and output records and their JSON form (the format of
// `scan --json`, of the last-scan file and of the app's state).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/boxed.h"
#include "base/error.h"
#include "base/json_reader.h"
#include "base/shared_text.h"
#include "base/time.h"
#include "catalog/entry.h"
#include "envs/envs.h"
#include "paths/glob.h"

namespace pel::scan {

// Progress hook: items found so far, folders read so far. Called from any
// worker thread, possibly from several at once.
using ProgressFn = std::function<void(int items, int64_t dirs)>;
// Progress of comparing large files: bytes read so far, bytes to read in
// all. Called on the scan's own thread.
using DigestProgressFn = std::function<void(int64_t done, int64_t total)>;

struct Options {
  std::vector<catalog::Entry> Defs;
  std::vector<envs::Found> Envs;
  std::optional<std::vector<std::string>> Roots;  // nullopt: no list given
  std::vector<std::string> Skip;
  // The program's own folders (data folder, quarantine roots): nothing in
  // one is an item, whatever link or spelling reaches it (matched by
  // identity); a root inside one is not walked.
  std::vector<std::string> Own;
  // Folders the user wants left alone: not entered by the walk, and no
  // known location or environment at or below one is reported.
  std::vector<paths::Glob> Exclude;
  ProgressFn Progress;
  DigestProgressFn DigestProgress;
};

// The catalogue's texts (id, name, kind, verdict, sentences, source) are
// shared with every other item of the same kind rather than copied.
struct Item {
  SharedText ID;
  SharedText Name;
  std::string Path;
  SharedText Kind;
  int64_t Bytes = 0;
  // What moving the item away and purging it gives back, where that is
  // less than Bytes because some of its files also have names elsewhere;
  // nullopt when it frees Bytes.
  std::optional<int64_t> Frees;
  SharedText Safety;
  bool Cleanable = false;
  SharedText IfDeleted;
  SharedText Source;
  TimePoint LastUsed = kNoTime;
  Boxed<envs::Info> Env;
  // Why the item is never cleaned whatever its verdict (its path could not
  // be stored exactly); empty for every other item.
  SharedText HeldBack;
  // The folder's identity when scanned (device and inode; volume serial and
  // file id on Windows), so a plan can tell it from a folder put in its
  // place. Zero when unknown, as in last scans written before it was kept.
  uint64_t VolumeID = 0;
  uint64_t FileID = 0;
};

// The reason given to items whose path is not valid UTF-8: the JSON files
// can only hold such a path with replacement characters, and a later clean
// of that text could reach a different folder.
inline constexpr const char* kInexactPathReason =
    "never cleaned: its name is not valid UTF-8, so its path could not be stored exactly";

// One place that holds a copy of a large model file.
struct Copy {
  std::string Path;
  SharedText ID;      // the item's entry id
  SharedText Name;    // the item's name: which tool
  std::string Model;  // which model, where the tool's layout says; else empty
  // The tool's own command that removes a model, where its documentation
  // gives one; else empty.
  SharedText RemoveWith;
  // The digest is the one the tool wrote in the file's name, not read.
  bool NamedDigest = false;
};

// The same content held more than once among the model items.
struct Duplicate {
  std::string Sha256;  // lower-case hex
  int64_t Bytes = 0;   // allocated by one copy
  std::vector<Copy> Copies;
  int64_t Frees = 0;  // what keeping one copy would give back
};

// A folder holding a file of this name is never cleaned, nor is anything
// below it or anything that holds it.
inline constexpr std::string_view kKeepMarker = ".pellarund-keep";
inline constexpr const char* kKeptReason = "kept by .pellarund-keep";

struct Result {
  TimePoint ScannedAt = kNoTime;
  std::optional<std::vector<std::string>> Roots;
  std::vector<Item> Items;
  std::vector<std::string> Warnings;
  int64_t DirsScanned = 0;
  int64_t DurationMS = 0;
  // What moving every cleanable item would give back, each file once;
  // nullopt in last scans written before it was counted.
  std::optional<int64_t> CleanableFrees;
  // Largest saving first.
  std::vector<Duplicate> Duplicates;
};

// JSON text of a result: compact (one line, no final newline) or indented
// with two spaces. Bytes that are not valid UTF-8 are replaced, so the text
// is always valid JSON.
std::string ToJson(const Result& result, bool indent);
// The same text handed to sink piece by piece (about 64 KiB at a time), so
// that a large result is never held twice in memory. Stops at the first
// piece sink fails and returns its error.
Status WriteJson(const Result& result, bool indent, const std::function<Status(std::string_view)>& sink);

// Reads the JSON of a result; unknown keys are ignored.
pel::Result<scan::Result> FromJson(std::string_view text);
// The same, for text pulled piece by piece from source. Where keep is given,
// only the items it accepts are kept; every item is read and checked all the
// same, so a damaged file fails whatever is kept.
using ItemFilter = std::function<bool(const Item&)>;
pel::Result<scan::Result> FromJsonSource(const JsonReader::Source& source, const ItemFilter& keep = {});

}  // namespace pel::scan
