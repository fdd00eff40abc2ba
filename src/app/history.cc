#include "app/history.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/json.h"
#include "paths/paths.h"
#include "platform/durable.h"
#include "platform/fs.h"

namespace pel::app {

namespace {

using json = nlohmann::ordered_json;

constexpr int64_t kGrowthThreshold = 50LL * 1024 * 1024;

std::map<std::string, int64_t> bytesById(const scan::Result& result) {
  std::map<std::string, int64_t> sums;
  for (const scan::Item& item : result.Items) sums[item.ID] += item.Bytes;
  return sums;
}

struct historyLine {
  TimePoint Time;
  std::string ID;
  int64_t Bytes = 0;
  std::string Scope;
};

// One history line, or nothing when it does not decode (a crash can leave a
// line cut off; the lines after it, written by later scans, still count).
std::optional<historyLine> decodeLine(std::string_view text) {
  try {
    const json j = json::parse(text);
    if (!j.is_object()) return std::nullopt;
    historyLine line;
    auto time = ParseRfc3339(j.at("time").get<std::string>());
    if (!time) return std::nullopt;
    line.Time = *time;
    if (j.contains("id")) line.ID = j["id"].get<std::string>();
    if (j.contains("bytes")) {
      const auto bytes = JsonInteger<int64_t>(j["bytes"]);
      if (!bytes) return std::nullopt;
      line.Bytes = *bytes;
    }
    if (j.contains("scope")) line.Scope = j["scope"].get<std::string>();
    return line;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Among snapshots at least 7 days old the newest wins, and any of them beats
// a younger one; among younger ones (but older than 24 hours) the oldest.
bool betterBaseline(TimePoint t, std::optional<TimePoint> current, TimePoint week_before) {
  if (!current) return true;
  const TimePoint c = *current;
  if (t <= week_before) return c > week_before || t > c;
  return c > week_before && t < c;
}

}  // namespace

std::string scope(const std::vector<std::string>& roots) {
  std::vector<std::string> keys;
  for (const std::string& root : roots) keys.push_back(paths::PathKey(root));
  std::sort(keys.begin(), keys.end());
  std::string joined;
  for (size_t i = 0; i < keys.size(); ++i) joined += (i ? ";" : "") + keys[i];
  return joined;
}

std::string historyLineJson(TimePoint time, const std::string& id, int64_t bytes, const std::string& scope_key) {
  json j;
  j["time"] = FormatUtc(time);
  j["id"] = id;
  j["bytes"] = bytes;
  if (!scope_key.empty()) j["scope"] = scope_key;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Status session::record(const scan::Result& result) const {
  const std::string key = scope(result.Roots.value_or(std::vector<std::string>{}));
  const std::map<std::string, int64_t> sums = bytesById(result);
  std::vector<std::pair<std::string, int64_t>> ascending(sums.begin(), sums.end());
  std::stable_sort(ascending.begin(), ascending.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  std::string lines;
  for (const auto& [id, bytes] : ascending) lines += historyLineJson(result.ScannedAt, id, bytes, key) + "\n";
  const std::string path = historyPath();
  // One append of all lines: a crash leaves at most one line cut off, and
  // the next append ends that line first, so no good line runs into it. The
  // file exists after every scan, even one that found nothing.
  return platform::AppendLinesDurable(path, lines);
}

std::vector<growth> session::growth(const scan::Result& result) const {
  auto text = platform::ReadFile(historyPath());
  if (!text) return {};
  return growthFromHistory(result, *text);
}

std::vector<growth> growthFromHistory(const scan::Result& result, std::string_view history) {
  const std::string key = scope(result.Roots.value_or(std::vector<std::string>{}));
  const TimePoint t = result.ScannedAt;
  // A scan without a time (a damaged last scan) has no earlier scan.
  if (IsNoTime(t)) return {};
  std::map<TimePoint, std::map<std::string, int64_t>> snapshots;
  for (size_t start = 0; start < history.size();) {
    size_t end = history.find('\n', start);
    if (end == std::string_view::npos) end = history.size();
    const std::string_view text = history.substr(start, end - start);
    start = end + 1;
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const auto line = decodeLine(text);
    if (!line) continue;
    if (line->Scope != key || line->Time >= t - std::chrono::hours(24)) continue;
    snapshots[line->Time][line->ID] = line->Bytes;
  }
  const TimePoint week_before = t - std::chrono::hours(24 * 7);
  std::optional<TimePoint> chosen;
  for (const auto& [time, _] : snapshots)
    if (betterBaseline(time, chosen, week_before)) chosen = time;
  if (!chosen) return {};
  const auto& baseline = snapshots[*chosen];

  std::map<std::string, std::string> names;
  for (const scan::Item& item : result.Items) names[item.ID] = item.Name;
  std::vector<growth> report;
  for (const auto& [id, bytes] : bytesById(result)) {
    const auto before = baseline.find(id);
    const int64_t delta = bytes - (before == baseline.end() ? 0 : before->second);
    if (delta >= kGrowthThreshold || delta <= -kGrowthThreshold) report.push_back({id, names[id], delta, *chosen});
  }
  std::stable_sort(report.begin(), report.end(), [](const growth& a, const growth& b) { return a.Delta > b.Delta; });
  return report;
}

}  // namespace pel::app
