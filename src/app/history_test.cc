#include "app/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/testutil.h"

namespace pel::app {
namespace {

using namespace std::chrono;

constexpr int64_t kMiB = 1024 * 1024;
const TimePoint kT = FromUnixNanos(1'793'278'992'000'000'000);

scan::Report Current(std::vector<std::pair<std::string, int64_t>> items,
                     std::vector<std::string> roots = {"/home/ann"}) {
  scan::Report r;
  r.scanned_at = kT;
  r.roots = std::move(roots);
  for (auto& [id, bytes] : items) r.items.push_back({.id = id, .name = id + " name", .bytes = bytes});
  return r;
}

std::string Line(TimePoint t, const std::string& id, int64_t bytes, const std::string& scope_key = "/home/ann") {
  return HistoryLineJson(t, id, bytes, scope_key) + "\n";
}

TEST(ScopeTest, SortedKeysJoined) {
  EXPECT_EQ(Scope({}), "");
  EXPECT_EQ(Scope({"/b/", "/a", "/b"}), "/a;/b;/b");
}

TEST(HistoryLineTest, CompactKeysInOrder) {
  EXPECT_EQ(HistoryLineJson(FromUnixNanos(1'793'278'992'504'700'000), "npm-cache", 734003200, "/home/ann"),
            R"({"time":"2026-10-29T13:03:12.5047Z","id":"npm-cache","bytes":734003200,"scope":"/home/ann"})");
  EXPECT_EQ(HistoryLineJson(kT, "x", 1, ""), R"({"time":"2026-10-29T13:03:12Z","id":"x","bytes":1})");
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
    for (int d : c.days_before) history += Line(kT - hours(24 * d), "npm-cache", 0);
    const auto report = GrowthFromHistory(Current({{"npm-cache", 100 * kMiB}}), history);
    if (c.expected_days < 0) {
      EXPECT_TRUE(report.empty());
      continue;
    }
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].since, kT - hours(24 * c.expected_days));
  }
}

TEST(GrowthTest, ThresholdsAndOrder) {
  const std::string history = Line(kT - hours(24 * 8), "a", 100 * kMiB) + Line(kT - hours(24 * 8), "b", 100 * kMiB) +
                              Line(kT - hours(24 * 8), "c", 100 * kMiB) + Line(kT - hours(24 * 8), "d", 100 * kMiB) +
                              Line(kT - hours(24 * 8), "gone", 900 * kMiB);
  const auto report = GrowthFromHistory(Current({{"a", 150 * kMiB},
                                                 {"b", 150 * kMiB - 1},
                                                 {"c", 50 * kMiB},
                                                 {"d", 50 * kMiB + 1},
                                                 {"new", 60 * kMiB},
                                                 {"new", 1}}),
                                        history);
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].id, "new");
  EXPECT_EQ(report[0].delta, 60 * kMiB + 1);
  EXPECT_EQ(report[0].name, "new name");
  EXPECT_EQ(report[1].id, "a");
  EXPECT_EQ(report[1].delta, 50 * kMiB);
  EXPECT_EQ(report[2].id, "c");
  EXPECT_EQ(report[2].delta, -50 * kMiB);
}

TEST(GrowthTest, ScopeMustMatchAndBadLinesArePassedOver) {
  const std::string other_scope = Line(kT - hours(24 * 8), "a", 0, "/work");
  EXPECT_TRUE(GrowthFromHistory(Current({{"a", 100 * kMiB}}), other_scope).empty());
  // Same roots in another order share one scope.
  const std::string two = Line(kT - hours(24 * 8), "a", 0, "/a;/b");
  EXPECT_EQ(GrowthFromHistory(Current({{"a", 100 * kMiB}}, {"/b", "/a/"}), two).size(), 1u);
  // A line cut off by a crash, then the lines of later scans: every line
  // that decodes counts.
  const std::string broken = Line(kT - hours(24 * 9), "a", 0) + "{\"time\":\"2026-10-2\n" +
                             Line(kT - hours(24 * 8), "a", 10 * kMiB) + "not json\n";
  auto report = GrowthFromHistory(Current({{"a", 100 * kMiB}}), broken);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].since, kT - hours(24 * 8));
  EXPECT_EQ(report[0].delta, 90 * kMiB);
  const std::string truncated =
      Line(kT - hours(24 * 9), "a", 0) + "{\"time\":\"2026-10-20T13:03:12Z\",\"id\":\"a\",\"by";
  EXPECT_EQ(GrowthFromHistory(Current({{"a", 100 * kMiB}}), truncated).size(), 1u);
  EXPECT_EQ(GrowthFromHistory(Current({{"a", 100 * kMiB}}), "not json\n" + Line(kT - hours(200), "a", 0)).size(), 1u);
}

// A size that is not a 64-bit integer makes its line unreadable (never a
// conversion, which is undefined for 1e40); the other lines still count.
TEST(GrowthTest, SizesThatAreNotIntegersPassOver) {
  const std::string good = Line(kT - hours(24 * 9), "a", 10 * kMiB);
  for (const char* bytes : {"1.0e40", "-1e40", "1.5", "9223372036854775808", "\"5\"", "null"}) {
    const std::string bad =
        std::string(R"({"time":"2026-10-21T13:03:12Z","id":"a","bytes":)") + bytes + R"(,"scope":"/home/ann"})" + "\n";
    const auto report = GrowthFromHistory(Current({{"a", 100 * kMiB}}), good + bad);
    ASSERT_EQ(report.size(), 1u) << bytes;
    EXPECT_EQ(report[0].delta, 90 * kMiB) << bytes;
  }
}

// A session whose data folder lies in dir.
Result<Session> SessionIn(const pel::testing::TempDir& dir) {
  const char* old_data = getenv("XDG_DATA_HOME");
  const std::string saved = old_data ? old_data : "";
  setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  std::FILE* notices = std::tmpfile();
  auto s = NewSession(notices);
  std::fclose(notices);
  old_data ? setenv("XDG_DATA_HOME", saved.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  return s;
}

// The history is read in pieces: lines cut anywhere between two pieces, and
// a damaged line too long to hold, give what the whole text gives.
TEST(GrowthTest, HistoryReadInPiecesAsAWhole) {
  std::string history;
  for (int scan = 0; scan < 400; ++scan) {
    const TimePoint at = kT - hours(24 * 30) + minutes(97 * scan);
    for (int id = 0; id < 8; ++id)
      history += Line(at, "id-" + std::to_string(id), (scan + 1) * id * kMiB + (scan % 37) * 1000003);
  }
  std::vector<std::pair<std::string, int64_t>> now;
  for (int id = 0; id < 8; ++id) now.push_back({"id-" + std::to_string(id), 0});
  const scan::Report result = Current(now);

  const auto whole = GrowthFromHistory(result, history);
  ASSERT_EQ(whole.size(), 7u);
  // The newest scan at least 7 days old: 30 days less 97 minutes a scan.
  EXPECT_EQ(whole[0].since, kT - hours(24 * 30) + minutes(97 * 341));
  auto expect_same = [&](const std::vector<Growth>& report, const std::string& how) {
    ASSERT_EQ(report.size(), whole.size()) << how;
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(report[i].id, whole[i].id) << how;
      EXPECT_EQ(report[i].delta, whole[i].delta) << how;
      EXPECT_EQ(report[i].since, whole[i].since) << how;
    }
  };
  for (size_t piece : {1, 2, 3, 89, 4096})
    expect_same(GrowthFromHistory(result, history, piece), std::to_string(piece));

  pel::testing::TempDir tmp;
  auto s = SessionIn(tmp);
  ASSERT_TRUE(s) << s.error().message;
  const size_t middle = history.find('\n', history.size() / 2) + 1;
  const std::string damaged = "{\"time\":\"" + std::string(3 << 20, '2') + "\n";
  pel::testing::WriteFile(tmp / "pellarund/history.jsonl",
                          history.substr(0, middle) + damaged + history.substr(middle));
  expect_same(s->Growth(result), "file");
}

// A crash cut the last line off; the next scans append after it and their
// lines serve as baselines again.
TEST(RecordTest, AppendsAfterALineCutOff) {
  pel::testing::TempDir tmp;
  auto s = SessionIn(tmp);
  ASSERT_TRUE(s) << s.error().message;

  const std::string history = tmp / "pellarund/history.jsonl";
  pel::testing::WriteFile(history,
                          Line(kT - hours(24 * 20), "a", 0) + R"({"time":"2026-10-09T13:03:12Z","id":"a","by)");
  // Lines in ascending byte order of the id, whatever the sizes.
  scan::Report earlier = Current({{"b", 1}, {"a", 10 * kMiB}, {"B", 5}});
  earlier.scanned_at = kT - hours(24 * 8);
  ASSERT_TRUE(s->Record(earlier));
  const std::string text = pel::testing::ReadFileText(history);
  EXPECT_TRUE(text.ends_with("\"by\n" + Line(earlier.scanned_at, "B", 5, "/home/ann") +
                             Line(earlier.scanned_at, "a", 10 * kMiB, "/home/ann") +
                             Line(earlier.scanned_at, "b", 1, "/home/ann")))
      << text;

  const auto report = s->Growth(Current({{"a", 100 * kMiB}}));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].since, earlier.scanned_at);
  EXPECT_EQ(report[0].delta, 90 * kMiB);

  // A scan that found nothing still leaves the file, unchanged.
  ASSERT_TRUE(s->Record(Current({})));
  EXPECT_EQ(pel::testing::ReadFileText(history), text);
}

// A last scan without a time (damaged) has nothing to compare with.
TEST(GrowthTest, ScanWithoutTimeHasNoBaseline) {
  scan::Report timeless = Current({{"a", 100 * kMiB}});
  timeless.scanned_at = kNoTime;
  EXPECT_TRUE(GrowthFromHistory(timeless, Line(kT - hours(24 * 8), "a", 0)).empty());
}

}  // namespace
}  // namespace pel::app
