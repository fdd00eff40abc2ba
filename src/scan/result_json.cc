// The JSON of a scan result, written and read in one pass over the text,
// without a document tree: a last scan of many items is read on every clean
// and every state answer of the app.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "platform/system.h"
#include "scan/result.h"

namespace pel::scan {

namespace {

void WritePackage(JsonWriter& w, const envs::Package& p) {
  w.BeginObject();
  w.Key("name");
  w.String(p.name);
  w.Key("version");
  w.String(p.version);
  w.Key("bytes");
  w.Int(p.bytes);
  w.Key("other_envs");
  w.Int(p.other_envs);
  w.EndObject();
}

void WriteInfo(JsonWriter& w, const envs::Info& info) {
  w.BeginObject();
  w.Key("manager");
  w.String(info.manager);
  if (!info.project.empty()) {
    w.Key("project");
    w.String(info.project);
  }
  w.Key("orphaned");
  w.Bool(info.orphaned);
  if (!info.packages.empty()) {
    w.Key("packages");
    w.BeginArray();
    for (const envs::Package& p : info.packages) WritePackage(w, p);
    w.EndArray();
  }
  w.EndObject();
}

void WriteString(JsonWriter& w, const char* key, std::string_view value) {
  w.Key(key);
  w.String(value);
}

void WriteItem(JsonWriter& w, const Item& item) {
  w.BeginObject();
  WriteString(w, "id", item.id);
  WriteString(w, "name", item.name);
  WriteString(w, "path", item.path);
  WriteString(w, "kind", item.kind);
  w.Key("bytes");
  w.Int(item.bytes);
  WriteString(w, "safety", item.safety);
  w.Key("cleanable");
  w.Bool(item.cleanable);
  WriteString(w, "if_deleted", item.if_deleted);
  if (!item.source.empty()) WriteString(w, "source", item.source);
  if (!IsNoTime(item.last_used))
    WriteString(w, "last_used", FormatWithOffset(item.last_used, platform::LocalUtcOffsetSeconds(item.last_used)));
  if (item.env) {
    w.Key("env");
    WriteInfo(w, *item.env);
  }
  // Only where it tells something: most items free what they hold.
  if (item.frees && *item.frees != item.bytes) {
    w.Key("frees");
    w.Int(*item.frees);
  }
  if (!item.held_back.empty()) WriteString(w, "held_back", item.held_back);
  if (item.file_id != 0) {
    w.Key("volume_id");
    w.Uint(item.volume_id);
    w.Key("file_id");
    w.Uint(item.file_id);
  }
  w.EndObject();
}

// Reading: every key is optional (null counts as absent) and unknown keys
// are ignored; a value of the wrong type fails the whole read, and so does
// a number that is not an integer its field can hold.
template <class T>
Status ReadValue(JsonReader& r, T& out) {
  PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
  if (null) return Ok();
  if constexpr (std::is_same_v<T, std::string>) {
    return r.ReadString(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    PEL_ASSIGN_OR_RETURN(out, r.ReadBool());
  } else if constexpr (std::is_unsigned_v<T>) {
    PEL_ASSIGN_OR_RETURN(out, r.ReadUint64());
  } else {
    PEL_ASSIGN_OR_RETURN(out, r.ReadInt64());
  }
  return Ok();
}

Status ReadTime(JsonReader& r, std::string_view key, TimePoint& out) {
  out = kNoTime;
  PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
  if (null) return Ok();
  std::string text;
  PEL_TRY(r.ReadString(text));
  if (text == kZeroTimeText) return Ok();
  auto t = ParseRfc3339(text);
  if (!t) return Wrap(std::string(key), t.error());
  out = *t;
  return Ok();
}

// Reads an array (or null, which leaves out empty) element by element.
template <class ReadOne>
Status ReadArray(JsonReader& r, ReadOne read_one) {
  PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
  if (null) return Ok();
  PEL_TRY(r.EnterArray());
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextItem());
    if (!more) return Ok();
    PEL_TRY(read_one());
  }
}

// Reads an object member by member; member(key) reads or skips each value.
template <class ReadMember>
Status ReadObject(JsonReader& r, ReadMember member) {
  PEL_TRY(r.EnterObject());
  std::string key;
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextKey(key));
    if (!more) return Ok();
    PEL_TRY(member(std::string_view(key)));
  }
}

Status ReadStrings(JsonReader& r, std::vector<std::string>& out) {
  out.clear();
  return ReadArray(r, [&]() { return ReadValue(r, out.emplace_back()); });
}

Status ReadPackage(JsonReader& r, envs::Package& p) {
  return ReadObject(r, [&](std::string_view key) -> Status {
    if (key == "name") return ReadValue(r, p.name);
    if (key == "version") return ReadValue(r, p.version);
    if (key == "bytes") return ReadValue(r, p.bytes);
    if (key == "other_envs") return ReadValue(r, p.other_envs);
    return r.Skip();
  });
}

Status ReadInfo(JsonReader& r, envs::Info& info) {
  return ReadObject(r, [&](std::string_view key) -> Status {
    if (key == "manager") return ReadValue(r, info.manager);
    if (key == "project") return ReadValue(r, info.project);
    if (key == "orphaned") return ReadValue(r, info.orphaned);
    if (key == "packages") {
      info.packages.clear();
      return ReadArray(r, [&]() { return ReadPackage(r, info.packages.emplace_back()); });
    }
    return r.Skip();
  });
}

// The texts items of one kind share are read into one copy for all of them.
struct TextReader {
  JsonReader& r;
  TextPool pool;
  std::string scratch;

  Status operator()(SharedText& out) {
    PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
    if (null) return Ok();
    PEL_TRY(r.ReadString(scratch));
    out = pool.Intern(scratch);
    return Ok();
  }
};

Status ReadItem(JsonReader& r, TextReader& text, Item& item) {
  return ReadObject(r, [&](std::string_view key) -> Status {
    if (key == "frees") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) return Ok();
      PEL_ASSIGN_OR_RETURN(item.frees, r.ReadInt64());
      return Ok();
    }
    if (key == "id") return text(item.id);
    if (key == "name") return text(item.name);
    if (key == "path") return ReadValue(r, item.path);
    if (key == "kind") return text(item.kind);
    if (key == "bytes") return ReadValue(r, item.bytes);
    if (key == "safety") return text(item.safety);
    if (key == "cleanable") return ReadValue(r, item.cleanable);
    if (key == "if_deleted") return text(item.if_deleted);
    if (key == "source") return text(item.source);
    if (key == "last_used") return ReadTime(r, key, item.last_used);
    if (key == "env") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) return Ok();
      item.env.Emplace();
      return ReadInfo(r, *item.env);
    }
    if (key == "held_back") return text(item.held_back);
    if (key == "volume_id") return ReadValue(r, item.volume_id);
    if (key == "file_id") return ReadValue(r, item.file_id);
    return r.Skip();
  });
}

void WriteDuplicate(JsonWriter& w, const Duplicate& d) {
  w.BeginObject();
  WriteString(w, "sha256", d.sha256);
  w.Key("bytes");
  w.Int(d.bytes);
  w.Key("frees");
  w.Int(d.frees);
  w.Key("copies");
  w.BeginArray();
  for (const Copy& c : d.copies) {
    w.BeginObject();
    WriteString(w, "path", c.path);
    WriteString(w, "id", c.id);
    WriteString(w, "name", c.name);
    if (!c.model.empty()) WriteString(w, "model", c.model);
    if (!c.remove_with.empty()) WriteString(w, "remove_with", c.remove_with);
    if (c.named_digest) {
      w.Key("digest_from_name");
      w.Bool(true);
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

Status ReadCopy(JsonReader& r, TextReader& text, Copy& c) {
  return ReadObject(r, [&](std::string_view key) -> Status {
    if (key == "path") return ReadValue(r, c.path);
    if (key == "id") return text(c.id);
    if (key == "name") return text(c.name);
    if (key == "model") return ReadValue(r, c.model);
    if (key == "remove_with") return text(c.remove_with);
    if (key == "digest_from_name") return ReadValue(r, c.named_digest);
    return r.Skip();
  });
}

Status ReadDuplicate(JsonReader& r, TextReader& text, Duplicate& d) {
  return ReadObject(r, [&](std::string_view key) -> Status {
    if (key == "sha256") return ReadValue(r, d.sha256);
    if (key == "bytes") return ReadValue(r, d.bytes);
    if (key == "frees") return ReadValue(r, d.frees);
    if (key == "copies") {
      d.copies.clear();
      return ReadArray(r, [&]() { return ReadCopy(r, text, d.copies.emplace_back()); });
    }
    return r.Skip();
  });
}

}  // namespace

namespace {

constexpr size_t kPieceSize = 65536;

// Items are formatted in runs of this many; a helper formats every other run
// ahead of the writer, at most two runs ahead, so the text held besides the
// piece being written stays small. A run's text stays well below the size
// the allocator maps afresh for each request, and its buffers go round.
constexpr size_t kRunItems = 64;
constexpr size_t kRunsAhead = 2;
constexpr size_t kRunSlice = 2048;

// Writes into text the items[begin, end) as they follow an earlier item of
// the items array: the writer's own text, less what a first element would
// not have.
void RunText(const std::vector<Item>& items, size_t begin, size_t end, bool indent, std::string& text) {
  text.clear();
  JsonWriter w(text, indent ? 2 : -1);
  w.BeginObject();
  w.Key("items");
  w.BeginArray();
  const size_t opening = text.size();
  for (size_t i = begin; i < end; ++i) WriteItem(w, items[i]);
  // The opening is never empty: its last character becomes the comma.
  text.erase(0, opening - 1);
  text[0] = ',';
}

// Formats the odd runs of a result's items on a thread of its own while the
// writer formats the even ones: the last scan of a large tree is written
// while the user waits, and two processors halve the wait.
class RunsAhead {
 public:
  RunsAhead(const std::vector<Item>& items, bool indent) : items_(items), indent_(indent) {
    try {
      helper_ = std::thread([this] { FormatOddRuns(); });
    } catch (const std::system_error&) {
      // No thread to be had: the writer formats every run itself.
    }
  }
  ~RunsAhead() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) helper_.join();
  }
  RunsAhead(const RunsAhead&) = delete;
  RunsAhead& operator=(const RunsAhead&) = delete;

  // The text of odd run k, once the helper has it; handed back when used.
  std::string Take(size_t k) {
    const size_t begin = k * kRunItems, end = std::min(items_.size(), begin + kRunItems);
    std::string text;
    if (!helper_.joinable()) {
      RunText(items_, begin, end, indent_, text);
      return text;
    }
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !ready_.empty() && ready_.front().first == k; });
    text = std::move(ready_.front().second);
    ready_.pop_front();
    taken_ = k;
    changed_.notify_all();
    return text;
  }
  void GiveBack(std::string text) {
    std::lock_guard lock(mu_);
    spare_.push_back(std::move(text));
  }

 private:
  void FormatOddRuns() {
    for (size_t k = 1; k * kRunItems < items_.size(); k += 2) {
      std::string text;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return stop_ || k < taken_ + 2 * kRunsAhead + 1; });
        if (stop_) return;
        if (!spare_.empty()) {
          text = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      const size_t begin = k * kRunItems;
      RunText(items_, begin, std::min(items_.size(), begin + kRunItems), indent_, text);
      std::lock_guard lock(mu_);
      ready_.emplace_back(k, std::move(text));
      changed_.notify_all();
    }
  }

  const std::vector<Item>& items_;
  const bool indent_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::pair<size_t, std::string>> ready_;  // formatted odd runs, in order
  std::vector<std::string> spare_;                    // buffers of runs written out
  size_t taken_ = 0;                                  // the last run the writer took; 0 before any
  bool stop_ = false;
  std::thread helper_;  // last: it reads the members above
};

// Writes the result into text; after each item, flush(text) may hand the
// text so far on and empty it. Stops at the first failed flush.
Status WriteResult(const Report& result, bool indent, std::string& text,
                   const std::function<Status(std::string&)>& flush) {
  JsonWriter w(text, indent ? 2 : -1);
  w.BeginObject();
  WriteString(w, "scanned_at", IsNoTime(result.scanned_at) ? kZeroTimeText : FormatUtc(result.scanned_at));
  w.Key("roots");
  if (result.roots) {
    w.BeginArray();
    for (const std::string& root : *result.roots) w.String(root);
    w.EndArray();
  } else {
    w.Null();
  }
  w.Key("items");
  w.BeginArray();
  if (flush && result.items.size() > kRunItems) {
    // Run 0 is the writer's, so the array holds an element before any run
    // from the helper, whose text begins with a comma.
    RunsAhead ahead(result.items, indent);
    for (size_t k = 0; k * kRunItems < result.items.size(); ++k) {
      const size_t begin = k * kRunItems, end = std::min(result.items.size(), begin + kRunItems);
      if (k % 2 == 1) {
        // Passed on in slices about an item long, so that pieces stay the
        // size they have when the writer formats every item itself.
        std::string run = ahead.Take(k);
        for (size_t at = 0; at < run.size(); at += kRunSlice) {
          text.append(run, at, kRunSlice);
          PEL_TRY(flush(text));
        }
        ahead.GiveBack(std::move(run));
        continue;
      }
      for (size_t i = begin; i < end; ++i) {
        WriteItem(w, result.items[i]);
        PEL_TRY(flush(text));
      }
    }
  } else {
    for (const Item& item : result.items) {
      WriteItem(w, item);
      if (flush) PEL_TRY(flush(text));
    }
  }
  w.EndArray();
  if (!result.warnings.empty()) {
    w.Key("warnings");
    w.BeginArray();
    for (const std::string& warning : result.warnings) w.String(warning);
    w.EndArray();
  }
  w.Key("dirs_scanned");
  w.Int(result.dirs_scanned);
  w.Key("duration_ms");
  w.Int(result.duration_ms);
  if (result.cleanable_frees) {
    w.Key("cleanable_frees");
    w.Int(*result.cleanable_frees);
  }
  if (!result.duplicates.empty()) {
    w.Key("duplicates");
    w.BeginArray();
    for (const Duplicate& d : result.duplicates) WriteDuplicate(w, d);
    w.EndArray();
  }
  w.EndObject();
  return Ok();
}

}  // namespace

std::string ToJson(const Report& result, bool indent) {
  std::string text;
  (void)WriteResult(result, indent, text, {});
  return text;
}

Status WriteJson(const Report& result, bool indent, const std::function<Status(std::string_view)>& sink) {
  std::string text;
  text.reserve(kPieceSize + kPieceSize / 4);
  PEL_TRY(WriteResult(result, indent, text, [&](std::string& so_far) -> Status {
    if (so_far.size() < kPieceSize) return Ok();
    PEL_TRY(sink(so_far));
    so_far.clear();
    return Ok();
  }));
  if (text.empty()) return Ok();
  return sink(text);
}

namespace {

pel::Result<scan::Report> ReadResult(JsonReader& r, const ItemFilter& keep) {
  scan::Report result;
  TextReader text{r, {}, {}};
  PEL_TRY(ReadObject(r, [&](std::string_view key) -> Status {
    if (key == "scanned_at") return ReadTime(r, key, result.scanned_at);
    if (key == "roots") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) {
        result.roots.reset();
        return Ok();
      }
      result.roots.emplace();
      return ReadStrings(r, *result.roots);
    }
    if (key == "items") {
      result.items.clear();
      return ReadArray(r, [&]() -> Status {
        Item item;
        PEL_TRY(ReadItem(r, text, item));
        if (!keep || keep(item)) result.items.push_back(std::move(item));
        return Ok();
      });
    }
    if (key == "warnings") return ReadStrings(r, result.warnings);
    if (key == "dirs_scanned") return ReadValue(r, result.dirs_scanned);
    if (key == "duration_ms") return ReadValue(r, result.duration_ms);
    if (key == "cleanable_frees") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) return Ok();
      PEL_ASSIGN_OR_RETURN(result.cleanable_frees, r.ReadInt64());
      return Ok();
    }
    if (key == "duplicates") {
      result.duplicates.clear();
      return ReadArray(r, [&]() { return ReadDuplicate(r, text, result.duplicates.emplace_back()); });
    }
    return r.Skip();
  }));
  PEL_TRY(r.Finish());
  return result;
}

}  // namespace

pel::Result<scan::Report> FromJson(std::string_view text) {
  JsonReader r(text);
  return ReadResult(r, {});
}

pel::Result<scan::Report> FromJsonSource(const JsonReader::Source& source, const ItemFilter& keep) {
  JsonReader r(source);
  return ReadResult(r, keep);
}

}  // namespace pel::scan
