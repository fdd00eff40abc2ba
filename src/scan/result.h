// The scan's input and output records and their JSON form (the format of
// `scan --json`, of the last-scan file and of the app's state).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_reader.h"
#include "base/time.h"
#include "catalog/entry.h"
#include "envs/envs.h"

namespace pel::scan {

// Progress hook: items found so far, folders read so far. Called from any
// worker thread, possibly from several at once.
using ProgressFn = std::function<void(int items, int64_t dirs)>;

struct Options {
  std::vector<catalog::Entry> Defs;
  std::vector<envs::Found> Envs;
  std::optional<std::vector<std::string>> Roots;  // nullopt: no list given
  std::vector<std::string> Skip;
  ProgressFn Progress;
};

struct Item {
  std::string ID;
  std::string Name;
  std::string Path;
  std::string Kind;
  int64_t Bytes = 0;
  std::string Safety;
  bool Cleanable = false;
  std::string IfDeleted;
  std::string Source;
  TimePoint LastUsed = kNoTime;
  std::optional<envs::Info> Env;
  // Why the item is never cleaned whatever its verdict (its path could not
  // be stored exactly); empty for every other item.
  std::string HeldBack;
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

// Reads the JSON of a result; unknown keys are ignored.
pel::Result<scan::Result> FromJson(std::string_view text);
// The same, for text pulled piece by piece from source.
pel::Result<scan::Result> FromJsonSource(const JsonReader::Source& source);

}  // namespace pel::scan
