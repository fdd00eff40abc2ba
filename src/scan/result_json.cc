// The JSON of a scan result, written and read in one pass over the text,
// without a document tree: a last scan of many items is read on every clean
// and every state answer of the app.
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "platform/system.h"
#include "scan/result.h"

namespace pel::scan {

namespace {

void writePackage(JsonWriter& w, const envs::Package& p) {
  w.BeginObject();
  w.Key("name");
  w.String(p.Name);
  w.Key("version");
  w.String(p.Version);
  w.Key("bytes");
  w.Int(p.Bytes);
  w.Key("other_envs");
  w.Int(p.OtherEnvs);
  w.EndObject();
}

void writeInfo(JsonWriter& w, const envs::Info& info) {
  w.BeginObject();
  w.Key("manager");
  w.String(info.Manager);
  if (!info.Project.empty()) {
    w.Key("project");
    w.String(info.Project);
  }
  w.Key("orphaned");
  w.Bool(info.Orphaned);
  if (!info.Packages.empty()) {
    w.Key("packages");
    w.BeginArray();
    for (const envs::Package& p : info.Packages) writePackage(w, p);
    w.EndArray();
  }
  w.EndObject();
}

void writeString(JsonWriter& w, const char* key, std::string_view value) {
  w.Key(key);
  w.String(value);
}

void writeItem(JsonWriter& w, const Item& item) {
  w.BeginObject();
  writeString(w, "id", item.ID);
  writeString(w, "name", item.Name);
  writeString(w, "path", item.Path);
  writeString(w, "kind", item.Kind);
  w.Key("bytes");
  w.Int(item.Bytes);
  writeString(w, "safety", item.Safety);
  w.Key("cleanable");
  w.Bool(item.Cleanable);
  writeString(w, "if_deleted", item.IfDeleted);
  if (!item.Source.empty()) writeString(w, "source", item.Source);
  if (!IsNoTime(item.LastUsed))
    writeString(w, "last_used", FormatWithOffset(item.LastUsed, platform::LocalUtcOffsetSeconds(item.LastUsed)));
  if (item.Env) {
    w.Key("env");
    writeInfo(w, *item.Env);
  }
  // Only where it tells something: most items free what they hold.
  if (item.Frees && *item.Frees != item.Bytes) {
    w.Key("frees");
    w.Int(*item.Frees);
  }
  if (!item.HeldBack.empty()) writeString(w, "held_back", item.HeldBack);
  if (item.FileID != 0) {
    w.Key("volume_id");
    w.Uint(item.VolumeID);
    w.Key("file_id");
    w.Uint(item.FileID);
  }
  w.EndObject();
}

// Reading: every key is optional (null counts as absent) and unknown keys
// are ignored; a value of the wrong type fails the whole read, and so does
// a number that is not an integer its field can hold.
template <class T>
Status readValue(JsonReader& r, T& out) {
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

Status readTime(JsonReader& r, std::string_view key, TimePoint& out) {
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
Status readArray(JsonReader& r, ReadOne readOne) {
  PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
  if (null) return Ok();
  PEL_TRY(r.EnterArray());
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextItem());
    if (!more) return Ok();
    PEL_TRY(readOne());
  }
}

// Reads an object member by member; member(key) reads or skips each value.
template <class ReadMember>
Status readObject(JsonReader& r, ReadMember member) {
  PEL_TRY(r.EnterObject());
  std::string key;
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextKey(key));
    if (!more) return Ok();
    PEL_TRY(member(std::string_view(key)));
  }
}

Status readStrings(JsonReader& r, std::vector<std::string>& out) {
  out.clear();
  return readArray(r, [&]() { return readValue(r, out.emplace_back()); });
}

Status readPackage(JsonReader& r, envs::Package& p) {
  return readObject(r, [&](std::string_view key) -> Status {
    if (key == "name") return readValue(r, p.Name);
    if (key == "version") return readValue(r, p.Version);
    if (key == "bytes") return readValue(r, p.Bytes);
    if (key == "other_envs") return readValue(r, p.OtherEnvs);
    return r.Skip();
  });
}

Status readInfo(JsonReader& r, envs::Info& info) {
  return readObject(r, [&](std::string_view key) -> Status {
    if (key == "manager") return readValue(r, info.Manager);
    if (key == "project") return readValue(r, info.Project);
    if (key == "orphaned") return readValue(r, info.Orphaned);
    if (key == "packages") {
      info.Packages.clear();
      return readArray(r, [&]() { return readPackage(r, info.Packages.emplace_back()); });
    }
    return r.Skip();
  });
}

// The texts items of one kind share are read into one copy for all of them.
struct textReader {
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

Status readItem(JsonReader& r, textReader& text, Item& item) {
  return readObject(r, [&](std::string_view key) -> Status {
    if (key == "frees") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) return Ok();
      PEL_ASSIGN_OR_RETURN(item.Frees, r.ReadInt64());
      return Ok();
    }
    if (key == "id") return text(item.ID);
    if (key == "name") return text(item.Name);
    if (key == "path") return readValue(r, item.Path);
    if (key == "kind") return text(item.Kind);
    if (key == "bytes") return readValue(r, item.Bytes);
    if (key == "safety") return text(item.Safety);
    if (key == "cleanable") return readValue(r, item.Cleanable);
    if (key == "if_deleted") return text(item.IfDeleted);
    if (key == "source") return text(item.Source);
    if (key == "last_used") return readTime(r, key, item.LastUsed);
    if (key == "env") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) return Ok();
      item.Env.emplace();
      return readInfo(r, *item.Env);
    }
    if (key == "held_back") return text(item.HeldBack);
    if (key == "volume_id") return readValue(r, item.VolumeID);
    if (key == "file_id") return readValue(r, item.FileID);
    return r.Skip();
  });
}

void writeDuplicate(JsonWriter& w, const Duplicate& d) {
  w.BeginObject();
  writeString(w, "sha256", d.Sha256);
  w.Key("bytes");
  w.Int(d.Bytes);
  w.Key("frees");
  w.Int(d.Frees);
  w.Key("copies");
  w.BeginArray();
  for (const Copy& c : d.Copies) {
    w.BeginObject();
    writeString(w, "path", c.Path);
    writeString(w, "id", c.ID);
    writeString(w, "name", c.Name);
    if (!c.Model.empty()) writeString(w, "model", c.Model);
    if (!c.RemoveWith.empty()) writeString(w, "remove_with", c.RemoveWith);
    if (c.NamedDigest) {
      w.Key("digest_from_name");
      w.Bool(true);
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

Status readCopy(JsonReader& r, textReader& text, Copy& c) {
  return readObject(r, [&](std::string_view key) -> Status {
    if (key == "path") return readValue(r, c.Path);
    if (key == "id") return text(c.ID);
    if (key == "name") return text(c.Name);
    if (key == "model") return readValue(r, c.Model);
    if (key == "remove_with") return text(c.RemoveWith);
    if (key == "digest_from_name") return readValue(r, c.NamedDigest);
    return r.Skip();
  });
}

Status readDuplicate(JsonReader& r, textReader& text, Duplicate& d) {
  return readObject(r, [&](std::string_view key) -> Status {
    if (key == "sha256") return readValue(r, d.Sha256);
    if (key == "bytes") return readValue(r, d.Bytes);
    if (key == "frees") return readValue(r, d.Frees);
    if (key == "copies") {
      d.Copies.clear();
      return readArray(r, [&]() { return readCopy(r, text, d.Copies.emplace_back()); });
    }
    return r.Skip();
  });
}

}  // namespace

namespace {

constexpr size_t kPieceSize = 65536;

// Writes the result into text; after each item, flush(text) may hand the
// text so far on and empty it. Stops at the first failed flush.
Status writeResult(const Result& result, bool indent, std::string& text,
                   const std::function<Status(std::string&)>& flush) {
  JsonWriter w(text, indent ? 2 : -1);
  w.BeginObject();
  writeString(w, "scanned_at", IsNoTime(result.ScannedAt) ? kZeroTimeText : FormatUtc(result.ScannedAt));
  w.Key("roots");
  if (result.Roots) {
    w.BeginArray();
    for (const std::string& root : *result.Roots) w.String(root);
    w.EndArray();
  } else {
    w.Null();
  }
  w.Key("items");
  w.BeginArray();
  for (const Item& item : result.Items) {
    writeItem(w, item);
    if (flush) PEL_TRY(flush(text));
  }
  w.EndArray();
  if (!result.Warnings.empty()) {
    w.Key("warnings");
    w.BeginArray();
    for (const std::string& warning : result.Warnings) w.String(warning);
    w.EndArray();
  }
  w.Key("dirs_scanned");
  w.Int(result.DirsScanned);
  w.Key("duration_ms");
  w.Int(result.DurationMS);
  if (result.CleanableFrees) {
    w.Key("cleanable_frees");
    w.Int(*result.CleanableFrees);
  }
  if (!result.Duplicates.empty()) {
    w.Key("duplicates");
    w.BeginArray();
    for (const Duplicate& d : result.Duplicates) writeDuplicate(w, d);
    w.EndArray();
  }
  w.EndObject();
  return Ok();
}

}  // namespace

std::string ToJson(const Result& result, bool indent) {
  std::string text;
  (void)writeResult(result, indent, text, {});
  return text;
}

Status WriteJson(const Result& result, bool indent, const std::function<Status(std::string_view)>& sink) {
  std::string text;
  text.reserve(kPieceSize + kPieceSize / 4);
  PEL_TRY(writeResult(result, indent, text, [&](std::string& so_far) -> Status {
    if (so_far.size() < kPieceSize) return Ok();
    PEL_TRY(sink(so_far));
    so_far.clear();
    return Ok();
  }));
  if (text.empty()) return Ok();
  return sink(text);
}

namespace {

pel::Result<scan::Result> readResult(JsonReader& r, const ItemFilter& keep) {
  scan::Result result;
  textReader text{r, {}, {}};
  PEL_TRY(readObject(r, [&](std::string_view key) -> Status {
    if (key == "scanned_at") return readTime(r, key, result.ScannedAt);
    if (key == "roots") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) {
        result.Roots.reset();
        return Ok();
      }
      result.Roots.emplace();
      return readStrings(r, *result.Roots);
    }
    if (key == "items") {
      result.Items.clear();
      return readArray(r, [&]() -> Status {
        Item item;
        PEL_TRY(readItem(r, text, item));
        if (!keep || keep(item)) result.Items.push_back(std::move(item));
        return Ok();
      });
    }
    if (key == "warnings") return readStrings(r, result.Warnings);
    if (key == "dirs_scanned") return readValue(r, result.DirsScanned);
    if (key == "duration_ms") return readValue(r, result.DurationMS);
    if (key == "cleanable_frees") {
      PEL_ASSIGN_OR_RETURN(const bool null, r.ReadNull());
      if (null) return Ok();
      PEL_ASSIGN_OR_RETURN(result.CleanableFrees, r.ReadInt64());
      return Ok();
    }
    if (key == "duplicates") {
      result.Duplicates.clear();
      return readArray(r, [&]() { return readDuplicate(r, text, result.Duplicates.emplace_back()); });
    }
    return r.Skip();
  }));
  PEL_TRY(r.Finish());
  return result;
}

}  // namespace

pel::Result<scan::Result> FromJson(std::string_view text) {
  JsonReader r(text);
  return readResult(r, {});
}

pel::Result<scan::Result> FromJsonSource(const JsonReader::Source& source, const ItemFilter& keep) {
  JsonReader r(source);
  return readResult(r, keep);
}

}  // namespace pel::scan
