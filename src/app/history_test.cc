#include "app/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/testutil.h"

namespace pel::app {
namespace {

using namespace std::chrono;

constexpr int64_t MiB = 1024 * 1024;
const TimePoint T = FromUnixNanos(1'793'278'992'000'000'000);

scan::Result current(std::vector<std::pair<std::string, int64_t>> items,
                     std::vector<std::string> roots = {"/home/ann"}) {
  scan::Result r;
  r.ScannedAt = T;
  r.Roots = std::move(roots);
  for (auto& [id, bytes] : items) r.Items.push_back({.ID = id, .Name = id + " name", .Bytes = bytes});
  return r;
}

std::string line(TimePoint t, const std::string& id, int64_t bytes, const std::string& scope_key = "/home/ann") {
  return historyLineJson(t, id, bytes, scope_key) + "\n";
}

TEST(ScopeTest, SortedKeysJoined) {
  EXPECT_EQ(scope({}), "");
  EXPECT_EQ(scope({"/b/", "/a", "/b"}), "/a;/b;/b");
}

TEST(HistoryLineTest, CompactKeysInOrder) {
  EXPECT_EQ(historyLineJson(FromUnixNanos(1'793'278'992'504'700'000), "npm-cache", 734003200, "/home/ann"),
            R"({"time":"2026-10-29T13:03:12.5047Z","id":"npm-cache","bytes":734003200,"scope":"/home/ann"})");
  EXPECT_EQ(historyLineJson(T, "x", 1, ""), R"({"time":"2026-10-29T13:03:12Z","id":"x","bytes":1})");
}

TEST(GrowthTest, BaselineChoice) {
  const struct {
    std::vector<int> days_before;
    int expected_days;  // -1: no baseline
  } cases[] = {
      {{10, 8, 3}, 8}, {{3, 2}, 3},     {{7, 2}, 7}, {{1}, -1},  // exactly 24 hours before does not qualify
      {{}, -1},        {{30, 9, 2}, 9},
  };
  for (const auto& c : cases) {
    std::string history;
    for (int d : c.days_before) history += line(T - hours(24 * d), "npm-cache", 0);
    const auto report = growthFromHistory(current({{"npm-cache", 100 * MiB}}), history);
    if (c.expected_days < 0) {
      EXPECT_TRUE(report.empty());
      continue;
    }
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].Since, T - hours(24 * c.expected_days));
  }
}

TEST(GrowthTest, ThresholdsAndOrder) {
  const std::string history = line(T - hours(24 * 8), "a", 100 * MiB) + line(T - hours(24 * 8), "b", 100 * MiB) +
                              line(T - hours(24 * 8), "c", 100 * MiB) + line(T - hours(24 * 8), "d", 100 * MiB) +
                              line(T - hours(24 * 8), "gone", 900 * MiB);
  const auto report = growthFromHistory(current({{"a", 150 * MiB},
                                                 {"b", 150 * MiB - 1},
                                                 {"c", 50 * MiB},
                                                 {"d", 50 * MiB + 1},
                                                 {"new", 60 * MiB},
                                                 {"new", 1}}),
                                        history);
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].ID, "new");
  EXPECT_EQ(report[0].Delta, 60 * MiB + 1);
  EXPECT_EQ(report[0].Name, "new name");
  EXPECT_EQ(report[1].ID, "a");
  EXPECT_EQ(report[1].Delta, 50 * MiB);
  EXPECT_EQ(report[2].ID, "c");
  EXPECT_EQ(report[2].Delta, -50 * MiB);
}

TEST(GrowthTest, ScopeMustMatchAndBadLinesArePassedOver) {
  const std::string other_scope = line(T - hours(24 * 8), "a", 0, "/work");
  EXPECT_TRUE(growthFromHistory(current({{"a", 100 * MiB}}), other_scope).empty());
  // Same roots in another order share one scope.
  const std::string two = line(T - hours(24 * 8), "a", 0, "/a;/b");
  EXPECT_EQ(growthFromHistory(current({{"a", 100 * MiB}}, {"/b", "/a/"}), two).size(), 1u);
  // A line cut off by a crash, then the lines of later scans: every line
  // that decodes counts.
  const std::string broken = line(T - hours(24 * 9), "a", 0) + "{\"time\":\"2026-10-2\n" +
                             line(T - hours(24 * 8), "a", 10 * MiB) + "not json\n";
  auto report = growthFromHistory(current({{"a", 100 * MiB}}), broken);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].Since, T - hours(24 * 8));
  EXPECT_EQ(report[0].Delta, 90 * MiB);
  const std::string truncated =
      line(T - hours(24 * 9), "a", 0) + "{\"time\":\"2026-10-20T13:03:12Z\",\"id\":\"a\",\"by";
  EXPECT_EQ(growthFromHistory(current({{"a", 100 * MiB}}), truncated).size(), 1u);
  EXPECT_EQ(growthFromHistory(current({{"a", 100 * MiB}}), "not json\n" + line(T - hours(200), "a", 0)).size(), 1u);
}

// A size that is not a 64-bit integer makes its line unreadable (never a
// conversion, which is undefined for 1e40); the other lines still count.
TEST(GrowthTest, SizesThatAreNotIntegersPassOver) {
  const std::string good = line(T - hours(24 * 9), "a", 10 * MiB);
  for (const char* bytes : {"1.0e40", "-1e40", "1.5", "9223372036854775808", "\"5\"", "null"}) {
    const std::string bad =
        std::string(R"({"time":"2026-10-21T13:03:12Z","id":"a","bytes":)") + bytes + R"(,"scope":"/home/ann"})" + "\n";
    const auto report = growthFromHistory(current({{"a", 100 * MiB}}), good + bad);
    ASSERT_EQ(report.size(), 1u) << bytes;
    EXPECT_EQ(report[0].Delta, 90 * MiB) << bytes;
  }
}

// A session whose data folder lies in dir.
Result<session> sessionIn(const pel::testing::TempDir& dir) {
  const char* old_data = getenv("XDG_DATA_HOME");
  const std::string saved = old_data ? old_data : "";
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  std::FILE* notices = std::tmpfile();
  auto s = newSession(notices);
  std::fclose(notices);
  old_data ? setenv("XDG_DATA_HOME", saved.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  return s;
}

// The history is read in pieces: lines cut anywhere between two pieces, and
// a damaged line too long to hold, give what the whole text gives.
TEST(GrowthTest, HistoryReadInPiecesAsAWhole) {
  std::string history;
  for (int scan = 0; scan < 400; ++scan) {
    const TimePoint at = T - hours(24 * 30) + minutes(97 * scan);
    for (int id = 0; id < 8; ++id)
      history += line(at, "id-" + std::to_string(id), (scan + 1) * id * MiB + (scan % 37) * 1000003);
  }
  std::vector<std::pair<std::string, int64_t>> now;
  for (int id = 0; id < 8; ++id) now.push_back({"id-" + std::to_string(id), 0});
  const scan::Result result = current(now);

  const auto whole = growthFromHistory(result, history);
  ASSERT_EQ(whole.size(), 7u);
  // The newest scan at least 7 days old: 30 days less 97 minutes a scan.
  EXPECT_EQ(whole[0].Since, T - hours(24 * 30) + minutes(97 * 341));
  auto expectSame = [&](const std::vector<growth>& report, const std::string& how) {
    ASSERT_EQ(report.size(), whole.size()) << how;
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(report[i].ID, whole[i].ID) << how;
      EXPECT_EQ(report[i].Delta, whole[i].Delta) << how;
      EXPECT_EQ(report[i].Since, whole[i].Since) << how;
    }
  };
  for (size_t piece : {1, 2, 3, 89, 4096}) expectSame(growthFromHistory(result, history, piece), std::to_string(piece));

  pel::testing::TempDir tmp;
  auto s = sessionIn(tmp);
  ASSERT_TRUE(s) << s.error().message;
  const size_t middle = history.find('\n', history.size() / 2) + 1;
  const std::string damaged = "{\"time\":\"" + std::string(3 << 20, '2') + "\n";
  pel::testing::WriteFile(tmp / "pellarund/history.jsonl",
                          history.substr(0, middle) + damaged + history.substr(middle));
  expectSame(s->growth(result), "file");
}

// A crash cut the last line off; the next scans append after it and their
// lines serve as baselines again.
TEST(RecordTest, AppendsAfterALineCutOff) {
  pel::testing::TempDir tmp;
  auto s = sessionIn(tmp);
  ASSERT_TRUE(s) << s.error().message;

  const std::string history = tmp / "pellarund/history.jsonl";
  pel::testing::WriteFile(history, line(T - hours(24 * 20), "a", 0) + R"({"time":"2026-10-09T13:03:12Z","id":"a","by)");
  // Lines in ascending byte order of the id, whatever the sizes.
  scan::Result earlier = current({{"b", 1}, {"a", 10 * MiB}, {"B", 5}});
  earlier.ScannedAt = T - hours(24 * 8);
  ASSERT_TRUE(s->record(earlier));
  const std::string text = pel::testing::ReadFileText(history);
  EXPECT_TRUE(text.ends_with("\"by\n" + line(earlier.ScannedAt, "B", 5, "/home/ann") +
                             line(earlier.ScannedAt, "a", 10 * MiB, "/home/ann") +
                             line(earlier.ScannedAt, "b", 1, "/home/ann")))
      << text;

  const auto report = s->growth(current({{"a", 100 * MiB}}));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].Since, earlier.ScannedAt);
  EXPECT_EQ(report[0].Delta, 90 * MiB);

  // A scan that found nothing still leaves the file, unchanged.
  ASSERT_TRUE(s->record(current({})));
  EXPECT_EQ(pel::testing::ReadFileText(history), text);
}

// A last scan without a time (damaged) has nothing to compare with.
TEST(GrowthTest, ScanWithoutTimeHasNoBaseline) {
  scan::Result timeless = current({{"a", 100 * MiB}});
  timeless.ScannedAt = kNoTime;
  EXPECT_TRUE(growthFromHistory(timeless, line(T - hours(24 * 8), "a", 0)).empty());
}

}  // namespace
}  // namespace pel::app
