/*
 * Converts between nanosecond time points, the wider Instant of whole seconds plus nanoseconds,
 * and RFC 3339 text. Both formatters pass through FormatParts, which shifts whole seconds by the
 * offset and prints the calendar date, the clock, a trimmed fraction and the zone. Parsing runs
 * the other way: ParseInstant reads the text with ReadDigits and Expect, which consume a prefix of
 * a string_view only when it matches, and ParseRfc3339 narrows its result to the years a TimePoint
 * can hold. HoursBetween works on Instants, so times read from edited files never pass through a
 * nanosecond count.
 */
#include "base/time.h"

#include <fmt/format.h>

namespace pel {

using namespace std::chrono;

// time_point_cast turns the system clock's reading into the nanosecond TimePoint and truncates
// anything finer.
TimePoint Now() { return time_point_cast<nanoseconds>(system_clock::now()); }

namespace {

// The text of whole seconds plus a fraction, at an offset.
std::string FormatParts(sys_seconds whole, int64_t frac, int offset_seconds) {
  // The offset is added before the split into date and clock, so the printed fields are wall time
  // at that offset: 23:30 UTC at +3600 prints as 00:30 on the next day.
  const auto shifted = whole + seconds(offset_seconds);
  // floor, not truncation, keeps times before 1970 on the right day: one second before the epoch
  // lands on 1969-12-31 with 23:59:59 left over.
  const auto day = floor<days>(shifted);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{shifted - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                 hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (frac != 0) {
    // The fraction is in nanoseconds, so it is padded to nine digits before trailing zeros go:
    // 500000000 becomes "5" and 1500 becomes "0000015".
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  if (offset_seconds == 0) return text + "Z";
  const char sign = offset_seconds < 0 ? '-' : '+';
  // The offset is printed as hours and minutes of its absolute value: -5400 seconds gives 90
  // minutes and "-01:30".
  const int abs_minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  return text + fmt::format("{}{:02}:{:02}", sign, abs_minutes / 60, abs_minutes % 60);
}

}  // namespace

std::string FormatWithOffset(TimePoint t, int offset_seconds) {
  // floor keeps the remainder nonnegative: half a second before the epoch gives whole = -1 s and a
  // fraction of 500000000 ns.
  const auto whole = floor<seconds>(t);
  return FormatParts(whole, (t - whole).count(), offset_seconds);
}

Instant::Instant(TimePoint t) {
  // kNoTime leaves the default unknown instant rather than a far-past date.
  if (IsNoTime(t)) return;
  const auto whole = floor<seconds>(t);
  unix_seconds = whole.time_since_epoch().count();
  // This is the same floor split as in FormatWithOffset, so nanos stays in 0 to 999,999,999 for
  // negative times too.
  nanos = static_cast<int32_t>((t - whole).count());
}

std::string FormatUtc(Instant t) {
  if (!t.Known()) return kZeroTimeText;
  return FormatParts(sys_seconds(seconds(t.unix_seconds)), t.nanos, 0);
}

int64_t HoursBetween(Instant from, Instant to) {
  // The two fields are subtracted separately, and a negative nanosecond difference borrows one
  // second: 10.2 s to 12.1 s gives secs 1 and frac 900000000.
  int64_t secs = to.unix_seconds - from.unix_seconds;
  int64_t frac = int64_t{to.nanos} - from.nanos;
  if (frac < 0) secs -= 1, frac += 1'000'000'000;
  // secs + frac/1e9 with frac in [0, 1e9): below zero a fraction moves the
  // value toward zero past secs.
  if (secs < 0 && frac > 0) secs += 1;
  // Division truncates toward zero. -3600.5 s (secs -3601, frac 500000000, raised to -3600) gives
  // -1 hour, and so does -7199 s.
  return secs / 3600;
}

namespace {

// The instants read: whole UTC years inside the span of a 64-bit count of
// nanoseconds (1677-09-21 to 2262-04-11), leaving room for any offset when
// they are written again.
constexpr sys_seconds kFirstInstant = sys_days(year(1678) / January / 1);
constexpr sys_seconds kPastLastInstant = sys_days(year(2262) / January / 1);

// Reads exactly n decimal digits into out and advances s past them. On failure s stays where it
// was and out may hold a partial value, which callers never use because their && chains stop at
// the first false.
bool ReadDigits(std::string_view& s, size_t n, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return true;
}

// Consumes one expected character, all or nothing, like ReadDigits.
bool Expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

std::string FormatUtc(TimePoint t) { return FormatWithOffset(t, 0); }

Result<TimePoint> ParseRfc3339(std::string_view text) {
  // The wider parse runs first so that both readers share one grammar and one set of messages.
  // Only afterwards is the range narrowed, so the nanosecond sum below stays inside a TimePoint.
  PEL_ASSIGN_OR_RETURN(const Instant t, ParseInstant(text));
  const sys_seconds utc{seconds(t.unix_seconds)};
  if (utc < kFirstInstant || utc >= kPastLastInstant)
    return Fail(fmt::format("parsing time \"{}\": out of range", text));
  return TimePoint(utc) + nanoseconds(t.nanos);
}

Result<Instant> ParseInstant(std::string_view text) {
  std::string_view s = text;
  int y, mo, d, h, mi, se;
  // && short-circuits, so the first piece that fails ends the check. A lower-case 't' separator is
  // accepted as RFC 3339 allows.
  const bool head = ReadDigits(s, 4, y) && Expect(s, '-') && ReadDigits(s, 2, mo) && Expect(s, '-') &&
                    ReadDigits(s, 2, d) && !s.empty() && (s.front() == 'T' || s.front() == 't');
  if (!head) return Fail(fmt::format("parsing time \"{}\": bad date", text));
  s.remove_prefix(1);
  if (!(ReadDigits(s, 2, h) && Expect(s, ':') && ReadDigits(s, 2, mi) && Expect(s, ':') && ReadDigits(s, 2, se)))
    return Fail(fmt::format("parsing time \"{}\": bad clock", text));
  int64_t frac_ns = 0;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    int digits = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
      // Digits past the ninth are consumed but not added, so extra precision is truncated, not
      // rounded: ".1234567899" keeps 123456789.
      if (digits < 9) frac_ns = frac_ns * 10 + (s.front() - '0'), ++digits;
      s.remove_prefix(1);
    }
    if (digits == 0) return Fail(fmt::format("parsing time \"{}\": bad fraction", text));
    // Scales a short fraction up to nanoseconds: ".5" is read as 5 with one digit and becomes
    // 500000000.
    for (; digits < 9; ++digits) frac_ns *= 10;
  }
  int offset = 0;
  if (!s.empty() && (s.front() == 'Z' || s.front() == 'z')) {
    s.remove_prefix(1);
  } else if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    const int sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    int oh, om;
    if (!(ReadDigits(s, 2, oh) && Expect(s, ':') && ReadDigits(s, 2, om)))
      return Fail(fmt::format("parsing time \"{}\": bad offset", text));
    // The offset is east of UTC and is subtracted below: 12:00+05:30 gives offset 19800 and 06:30
    // UTC.
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return Fail(fmt::format("parsing time \"{}\": missing zone", text));
  }
  if (!s.empty()) return Fail(fmt::format("parsing time \"{}\": extra text", text));
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  const auto out_of_range = [&] { return Fail(fmt::format("parsing time \"{}\": out of range", text)); };
  // ok() rejects month 13 or February 30. Second 60 is let through for a leap second; added as
  // plain seconds, it lands on the first second of the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return out_of_range();
  // Whole seconds first: any four-digit year fits in them, not in nanoseconds.
  const sys_seconds utc = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - seconds(offset);
  // Only what FormatUtc writes back as the same text: UTC years 0001-9999.
  if (utc < sys_days(year(1) / January / 1) || utc >= sys_days(year(10000) / January / 1)) return out_of_range();
  // frac_ns is below 1,000,000,000 here, so it fits in int32_t.
  return Instant(utc.time_since_epoch().count(), static_cast<int32_t>(frac_ns));
}

}  // namespace pel
