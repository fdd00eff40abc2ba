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

struct Options {
  std::vector<catalog::Entry> Defs;
  std::vector<envs::Found> Envs;
  std::optional<std::vector<std::string>> Roots;  // nullopt: no list given
  std::vector<std::string> Skip;
  // Folders the user wants left alone: not entered by the walk, and no
  // known location or environment at or below one is reported.
  std::vector<paths::Glob> Exclude;
  ProgressFn Progress;
};

// The catalogue's texts (id, name, kind, verdict, sentences, source) are
// shared with every other item of the same kind rather than copied.
struct Item {
  SharedText ID;
  SharedText Name;
  std::string Path;
  SharedText Kind;
  int64_t Bytes = 0;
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
