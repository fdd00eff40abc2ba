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

// An instant of any year RFC 3339 can write (0001 to 9999): whole seconds
// since 1970 UTC and the nanoseconds after them. For times read from files anyone may edit (a
// quarantine manifest), where a TimePoint's 64-bit count of nanoseconds,
// which ends in 1677 and 2262, would overflow. Default: unknown.
struct Instant {
  static constexpr int64_t kUnknown = INT64_MIN;
  int64_t unix_seconds = kUnknown;
  int32_t nanos = 0;  // 0 to 999,999,999

  constexpr Instant() = default;
  constexpr Instant(int64_t seconds, int32_t nanoseconds) : unix_seconds(seconds), nanos(nanoseconds) {}
  // Any TimePoint fits; kNoTime gives the unknown instant.
  Instant(TimePoint t);  // NOLINT(google-explicit-constructor): a widening
  bool Known() const { return unix_seconds != kUnknown; }
  auto operator<=>(const Instant&) const = default;
};

// RFC 3339 in UTC as FormatUtc; kZeroTimeText for the unknown instant.
std::string FormatUtc(Instant t);
// Reads any RFC 3339 time that falls in the UTC years 0001 to 9999 (so that
// it is written back as the same instant); others are out of range.
Result<Instant> ParseInstant(std::string_view text);
// Whole hours from `from` to `to` (negative when `to` comes first), any
// fraction dropped toward zero. Both must be known.
int64_t HoursBetween(Instant from, Instant to);

}  // namespace pel
