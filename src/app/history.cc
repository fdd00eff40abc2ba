#include "app/history.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/human.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "paths/paths.h"
#include "platform/durable.h"
#include "platform/fs.h"

namespace pel::app {

namespace {

constexpr int64_t kGrowthThreshold = 50LL * 1024 * 1024;

std::map<std::string, int64_t> BytesById(const scan::Report& result) {
  std::map<std::string, int64_t> sums;
  for (const scan::Item& item : result.items) sums[item.id] = SaturatingAdd(sums[item.id], item.bytes);
  return sums;
}

// One line of the history, decoded into reused strings.
struct HistoryLine {
  std::string time_text;
  std::string id;
  int64_t bytes = 0;
  std::string scope;
};

// Decodes one history line; false when it does not decode (a crash can
// leave a line cut off; the lines after it, written by later scans, still
// count). The time must be there; id, bytes and scope may be missing.
bool DecodeLine(std::string_view text, HistoryLine& line) {
  JsonReader r(text);
  bool timed = false;
  line.id.clear();
  line.bytes = 0;
  line.scope.clear();
  std::string key;
  auto member = [&]() -> Status {
    if (key == "time") {
      timed = true;
      return r.ReadString(line.time_text);
    }
    if (key == "id") return r.ReadString(line.id);
    if (key == "scope") return r.ReadString(line.scope);
    if (key == "bytes") {
      PEL_ASSIGN_OR_RETURN(line.bytes, r.ReadInt64());
      return Ok();
    }
    return r.Skip();
  };
  if (!r.EnterObject()) return false;
  for (;;) {
    auto more = r.NextKey(key);
    if (!more) return false;
    if (!*more) break;
    if (!member()) return false;
  }
  return timed && r.Finish();
}

// Among snapshots at least 7 days old the newest wins, and any of them beats
// a younger one; among younger ones (but older than 24 hours) the oldest.
bool BetterBaseline(TimePoint t, std::optional<TimePoint> current, TimePoint week_before) {
  if (!current) return true;
  const TimePoint c = *current;
  if (t <= week_before) return c > week_before || t > c;
  return c > week_before && t < c;
}

}  // namespace

std::string Scope(const std::vector<std::string>& roots) {
  std::vector<std::string> keys;
  for (const std::string& root : roots) keys.push_back(paths::PathKey(root));
  std::sort(keys.begin(), keys.end());
  std::string joined;
  for (size_t i = 0; i < keys.size(); ++i) joined += (i ? ";" : "") + keys[i];
  return joined;
}

std::string HistoryLineJson(TimePoint time, const std::string& id, int64_t bytes, const std::string& scope_key) {
  std::string text;
  JsonWriter w(text);
  w.BeginObject();
  w.Key("time");
  w.String(FormatUtc(time));
  w.Key("id");
  w.String(id);
  w.Key("bytes");
  w.Int(bytes);
  if (!scope_key.empty()) {
    w.Key("scope");
    w.String(scope_key);
  }
  w.EndObject();
  return text;
}

Status Session::Record(const scan::Report& result) const {
  const std::string key = Scope(result.roots.value_or(std::vector<std::string>{}));
  // A map keeps the ids in ascending byte order of their text.
  const std::map<std::string, int64_t> sums = BytesById(result);
  std::string lines;
  for (const auto& [id, bytes] : sums) lines += HistoryLineJson(result.scanned_at, id, bytes, key) + "\n";
  const std::string path = HistoryPath();
  PEL_ASSIGN_OR_RETURN(const platform::FileLock lock, store_.LockDataFiles());
  // One append of all lines: a crash leaves at most one line cut off, and
  // the next append ends that line first, so no good line runs into it. The
  // file exists after every scan, even one that found nothing.
  return platform::AppendLinesDurable(path, lines);
}

namespace {

// Finds the baseline while the history streams past, line by line: the
// preference between two snapshot times does not depend on the others, so
// only the best time so far and its ids are kept, and memory stays flat
// however long the history grows.
class BaselineSearch {
 public:
  BaselineSearch(std::string scope_key, TimePoint scanned_at)
      : scope_(std::move(scope_key)),
        latest_(scanned_at - std::chrono::hours(24)),
        week_before_(scanned_at - std::chrono::hours(24 * 7)) {}

  // Takes the next piece of the history text, cut anywhere.
  void Feed(std::string_view piece) {
    for (size_t start = 0; start < piece.size();) {
      const size_t end = piece.find('\n', start);
      if (end == std::string_view::npos) {
        Keep(piece.substr(start));
        return;
      }
      if (partial_.empty()) {
        Line(piece.substr(start, end - start));
      } else {
        Keep(piece.substr(start, end - start));
        if (!overlong_) Line(partial_);
        partial_.clear();
        overlong_ = false;
      }
      start = end + 1;
    }
  }

  // The end of the history: a last line without its line feed counts too.
  void Finish() {
    if (!partial_.empty() && !overlong_) Line(partial_);
    partial_.clear();
  }

  std::optional<TimePoint> time;         // of the baseline snapshot
  std::map<std::string, int64_t> bytes;  // its bytes by id

 private:
  // No line the program writes comes near this; a longer one is damage and
  // is passed over instead of held in memory.
  static constexpr size_t kMaxLine = 1 << 20;

  void Keep(std::string_view part) {
    if (overlong_) return;
    if (partial_.size() + part.size() > kMaxLine) {
      overlong_ = true;
      partial_.clear();
      return;
    }
    partial_.append(part);
  }

  void Line(std::string_view text) {
    if (!DecodeLine(text, line_) || line_.scope != scope_) return;
    // Lines of one scan carry the same time: it is parsed once.
    if (line_.time_text != last_time_text_) {
      auto t = ParseRfc3339(line_.time_text);
      last_time_text_ = t ? line_.time_text : std::string();
      last_time_ = t ? std::optional<TimePoint>(*t) : std::nullopt;
    }
    if (!last_time_ || *last_time_ >= latest_) return;
    if (!time || BetterBaseline(*last_time_, time, week_before_)) {
      time = *last_time_;
      bytes.clear();
    } else if (*last_time_ != *time) {
      return;
    }
    bytes[line_.id] = line_.bytes;
  }

  const std::string scope_;
  const TimePoint latest_;
  const TimePoint week_before_;
  HistoryLine line_;
  std::string last_time_text_;
  std::optional<TimePoint> last_time_;
  std::string partial_;  // a line begun in an earlier piece
  bool overlong_ = false;
};

std::vector<Growth> GrowthAgainst(const scan::Report& result, const BaselineSearch& search) {
  if (!search.time) return {};
  std::map<std::string, std::string> names;
  for (const scan::Item& item : result.items) names[item.id] = item.name;
  std::vector<Growth> report;
  for (const auto& [id, bytes] : BytesById(result)) {
    const auto before = search.bytes.find(id);
    const int64_t delta = bytes - (before == search.bytes.end() ? 0 : before->second);
    if (delta >= kGrowthThreshold || delta <= -kGrowthThreshold) report.push_back({id, names[id], delta, *search.time});
  }
  std::stable_sort(report.begin(), report.end(), [](const Growth& a, const Growth& b) { return a.delta > b.delta; });
  return report;
}

}  // namespace

std::vector<Growth> Session::Growth(const scan::Report& result) const {
  // A scan without a time (a damaged last scan) has no earlier scan.
  if (IsNoTime(result.scanned_at)) return {};
  BaselineSearch search(Scope(result.roots.value_or(std::vector<std::string>{})), result.scanned_at);
  auto file = platform::FileReader::Open(HistoryPath());
  if (!file) return {};
  std::string piece(65536, '\0');
  for (;;) {
    auto n = file->Read(piece.data(), piece.size());
    if (!n) return {};
    if (*n == 0) break;
    search.Feed(std::string_view(piece).substr(0, *n));
  }
  search.Finish();
  return GrowthAgainst(result, search);
}

std::vector<Growth> GrowthFromHistory(const scan::Report& result, std::string_view history, size_t piece) {
  if (IsNoTime(result.scanned_at)) return {};
  BaselineSearch search(Scope(result.roots.value_or(std::vector<std::string>{})), result.scanned_at);
  for (size_t at = 0; at < history.size(); at += piece) search.Feed(history.substr(at, piece));
  search.Finish();
  return GrowthAgainst(result, search);
}

}  // namespace pel::app
