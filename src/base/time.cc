#include "base/time.h"

#include <fmt/format.h>

namespace pel {

using namespace std::chrono;

TimePoint Now() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string FormatWithOffset(TimePoint t, int offset_seconds) {
  const auto shifted = t + seconds(offset_seconds);
  const auto day = floor<days>(shifted);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> hms{shifted - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                 hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (auto frac = hms.subseconds().count(); frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  if (offset_seconds == 0) return text + "Z";
  const char sign = offset_seconds < 0 ? '-' : '+';
  const int abs_minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  return text + fmt::format("{}{:02}:{:02}", sign, abs_minutes / 60, abs_minutes % 60);
}

namespace {

// The instants read: whole UTC years inside the span of a 64-bit count of
// nanoseconds (1677-09-21 to 2262-04-11), leaving room for any offset when
// they are written again.
constexpr sys_seconds kFirstInstant = sys_days(year(1678) / January / 1);
constexpr sys_seconds kPastLastInstant = sys_days(year(2262) / January / 1);

bool readDigits(std::string_view& s, size_t n, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return true;
}

bool expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

std::string FormatUtc(TimePoint t) { return FormatWithOffset(t, 0); }

Result<TimePoint> ParseRfc3339(std::string_view text) {
  std::string_view s = text;
  int y, mo, d, h, mi, se;
  const bool head = readDigits(s, 4, y) && expect(s, '-') && readDigits(s, 2, mo) && expect(s, '-') &&
                    readDigits(s, 2, d) && !s.empty() && (s.front() == 'T' || s.front() == 't');
  if (!head) return Fail(fmt::format("parsing time \"{}\": bad date", text));
  s.remove_prefix(1);
  if (!(readDigits(s, 2, h) && expect(s, ':') && readDigits(s, 2, mi) && expect(s, ':') && readDigits(s, 2, se)))
    return Fail(fmt::format("parsing time \"{}\": bad clock", text));
  int64_t frac_ns = 0;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    int digits = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
      if (digits < 9) frac_ns = frac_ns * 10 + (s.front() - '0'), ++digits;
      s.remove_prefix(1);
    }
    if (digits == 0) return Fail(fmt::format("parsing time \"{}\": bad fraction", text));
    for (; digits < 9; ++digits) frac_ns *= 10;
  }
  int offset = 0;
  if (!s.empty() && (s.front() == 'Z' || s.front() == 'z')) {
    s.remove_prefix(1);
  } else if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    const int sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    int oh, om;
    if (!(readDigits(s, 2, oh) && expect(s, ':') && readDigits(s, 2, om)))
      return Fail(fmt::format("parsing time \"{}\": bad offset", text));
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return Fail(fmt::format("parsing time \"{}\": missing zone", text));
  }
  if (!s.empty()) return Fail(fmt::format("parsing time \"{}\": extra text", text));
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  const auto out_of_range = [&] { return Fail(fmt::format("parsing time \"{}\": out of range", text)); };
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return out_of_range();
  // Whole seconds first: any four-digit year fits in them, not in nanoseconds.
  const sys_seconds utc = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - seconds(offset);
  if (utc < kFirstInstant || utc >= kPastLastInstant) return out_of_range();
  return TimePoint(utc) + nanoseconds(frac_ns);
}

}  // namespace pel
