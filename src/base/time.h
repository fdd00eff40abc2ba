// Points in time and their RFC 3339 text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pel {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// "No time known" is this named value, never 1970 by accident.
inline constexpr TimePoint kNoTime = TimePoint::min();

inline bool IsNoTime(TimePoint t) { return t == kNoTime; }

// What stored files hold for kNoTime where a time must be written (Go's zero
// time); readers take it back as kNoTime.
inline constexpr char kZeroTimeText[] = "0001-01-01T00:00:00Z";

TimePoint Now();

// Nanoseconds since 1970-01-01 UTC, and back.
inline int64_t UnixNanos(TimePoint t) { return t.time_since_epoch().count(); }
inline TimePoint FromUnixNanos(int64_t ns) { return TimePoint(std::chrono::nanoseconds(ns)); }

// RFC 3339 with up to nine fraction digits, trailing zeros dropped (no
// fraction at all when it is zero). Utc ends in "Z"; WithOffset gives the
// wall time at offset_seconds east of UTC and that offset ("+01:00", or "Z"
// when it is zero). Local time: platform::LocalUtcOffsetSeconds.
std::string FormatUtc(TimePoint t);
std::string FormatWithOffset(TimePoint t, int offset_seconds);

// Reads any RFC 3339 time ("Z" or a numeric offset, optional fraction) that
// falls in the UTC years 1678 to 2261, inside the span a TimePoint holds;
// others are out of range.
Result<TimePoint> ParseRfc3339(std::string_view text);

}  // namespace pel
