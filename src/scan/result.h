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
  std::vector<catalog::Entry> defs;
  std::vector<envs::Found> envs;
  std::optional<std::vector<std::string>> roots;  // nullopt: no list given
  std::vector<std::string> skip;
  // The program's own folders (data folder, quarantine roots): nothing in
  // one is an item, whatever link or spelling reaches it (matched by
  // identity); a root inside one is not walked.
  std::vector<std::string> own;
  // Folders the user wants left alone: not entered by the walk, and no
  // known location or environment at or below one is reported.
  std::vector<paths::Glob> exclude;
  ProgressFn progress;
  DigestProgressFn digest_progress;
};

// The catalogue's texts (id, name, kind, verdict, sentences, source) are
// shared with every other item of the same kind rather than copied.
struct Item {
  SharedText id;
  SharedText name;
  std::string path;
  SharedText kind;
  int64_t bytes = 0;
  // What moving the item away and purging it gives back, where that is
  // less than Bytes because some of its files also have names elsewhere;
  // nullopt when it frees Bytes.
  std::optional<int64_t> frees;
  SharedText safety;
  bool cleanable = false;
  SharedText if_deleted;
  SharedText source;
  TimePoint last_used = kNoTime;
  Boxed<envs::Info> env;
  // Why the item is never cleaned whatever its verdict (its path could not
  // be stored exactly); empty for every other item.
  SharedText held_back;
  // The folder's identity when scanned (device and inode; volume serial and
  // file id on Windows), so a plan can tell it from a folder put in its
  // place. Zero when unknown, as in last scans written before it was kept.
  uint64_t volume_id = 0;
  uint64_t file_id = 0;
};

// The reason given to items whose path is not valid UTF-8: the JSON files
// can only hold such a path with replacement characters, and a later clean
// of that text could reach a different folder.
inline constexpr const char* kInexactPathReason =
    "never cleaned: its name is not valid UTF-8, so its path could not be stored exactly";

// One place that holds a copy of a large model file.
struct Copy {
  std::string path;
  SharedText id;      // the item's entry id
  SharedText name;    // the item's name: which tool
  std::string model;  // which model, where the tool's layout says; else empty
  // The tool's own command that removes a model, where its documentation
  // gives one; else empty.
  SharedText remove_with;
  // The digest is the one the tool wrote in the file's name, not read.
  bool named_digest = false;
};

// The same content held more than once among the model items.
struct Duplicate {
  std::string sha256;  // lower-case hex
  int64_t bytes = 0;   // allocated by one copy
  std::vector<Copy> copies;
  int64_t frees = 0;  // what keeping one copy would give back
};

// A folder holding a file of this name is never cleaned, nor is anything
// below it or anything that holds it.
inline constexpr std::string_view kKeepMarker = ".pellarund-keep";
inline constexpr const char* kKeptReason = "kept by .pellarund-keep";

struct Report {
  TimePoint scanned_at = kNoTime;
  std::optional<std::vector<std::string>> roots;
  std::vector<Item> items;
  std::vector<std::string> warnings;
  int64_t dirs_scanned = 0;
  int64_t duration_ms = 0;
  // What moving every cleanable item would give back, each file once;
  // nullopt in last scans written before it was counted.
  std::optional<int64_t> cleanable_frees;
  // Largest saving first.
  std::vector<Duplicate> duplicates;
};

// JSON text of a result: compact (one line, no final newline) or indented
// with two spaces. Bytes that are not valid UTF-8 are replaced, so the text
// is always valid JSON.
std::string ToJson(const Report& result, bool indent);
// The same text handed to sink piece by piece (about 64 KiB at a time), so
// that a large result is never held twice in memory. Stops at the first
// piece sink fails and returns its error.
Status WriteJson(const Report& result, bool indent, const std::function<Status(std::string_view)>& sink);

// Reads the JSON of a result; unknown keys are ignored.
pel::Result<scan::Report> FromJson(std::string_view text);
// The same, for text pulled piece by piece from source. Where keep is given,
// only the items it accepts are kept; every item is read and checked all the
// same, so a damaged file fails whatever is kept.
using ItemFilter = std::function<bool(const Item&)>;
pel::Result<scan::Report> FromJsonSource(const JsonReader::Source& source, const ItemFilter& keep = {});

}  // namespace pel::scan
