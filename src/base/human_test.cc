#include "base/human.h"

#include <gtest/gtest.h>

#include <limits>

namespace pel {
namespace {

TEST(HumanTest, Table) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {-5, "-5 B"},
      {-2048, "-2048 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {10485760, "10.0 MB"},
      {1288490188, "1.2 GB"},
      {std::numeric_limits<int64_t>::max(), "8.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Human(c.bytes), c.text) << c.bytes;
}

TEST(ParseSizeTest, ReportUnitsReadBack) {
  const struct {
    const char* text;
    int64_t bytes;  // -1: refused
  } cases[] = {
      {"100MB", 100LL << 20},
      {"1.5GB", 3LL << 29},
      {"1.5 gb", 3LL << 29},
      {"10.0 MB", 10LL << 20},  // as the report prints it
      {"512 KB", 512LL << 10},
      {"42", 42},
      {"42 B", 42},
      {"0.5KB", 512},
      {"", -1},
      {"MB", -1},
      {"12 XB", -1},
      {"1.2.3MB", -1},
      {"-5MB", -1},
      {"99999999 PB", -1},
  };
  for (const auto& c : cases) {
    auto parsed = ParseSize(c.text);
    if (c.bytes < 0) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.bytes) << c.text;
  }
  EXPECT_EQ(ParseSize("12 XB").error().message, "\"12 XB\": not a size (examples: 100MB, 1.5GB)");
}

TEST(ParseAgeTest, DaysWeeksMonths) {
  const struct {
    const char* text;
    int64_t days;  // -1: refused
  } cases[] = {
      {"30d", 30}, {"12w", 84}, {"6m", 180}, {"0d", 0},   {"90d", 90},
      {"d", -1},   {"30", -1},  {"30y", -1}, {"-3d", -1}, {"3.5d", -1},
  };
  for (const auto& c : cases) {
    auto parsed = ParseAge(c.text);
    if (c.days < 0) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->count(), c.days * 24) << c.text;
  }
  EXPECT_EQ(ParseAge("30y").error().message, "\"30y\": not an age (examples: 30d, 12w, 6m)");
}

TEST(AgoTest, Table) {
  using namespace std::chrono;
  const TimePoint now = FromUnixNanos(1'800'000'000'000'000'000);
  const struct {
    TimePoint t;
    const char* text;
  } cases[] = {
      {kNoTime, "-"},
      {now - hours(23) - minutes(59), "today"},
      {now - hours(24), "1d ago"},
      {now - hours(47), "1d ago"},
      {now - hours(24 * 3 + 1), "3d ago"},
      {now + hours(24), "today"},
      {now, "today"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ago(c.t, now), c.text);
}

}  // namespace
}  // namespace pel
