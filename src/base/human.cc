#include "base/human.h"

#include <fmt/printf.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "base/strings.h"

namespace pel {

std::string Human(int64_t n) {
  if (n < 1024) return fmt::sprintf("%d B", n);
  int64_t divisor = 1024;
  int unit = 0;
  for (int64_t q = n / 1024; q >= 1024; q /= 1024) {
    divisor *= 1024;
    ++unit;
  }
  return fmt::sprintf("%.1f %cB", static_cast<double>(n) / static_cast<double>(divisor), "KMGTPE"[unit]);
}

std::string Ago(TimePoint t, TimePoint now) {
  if (IsNoTime(t)) return "-";
  const auto elapsed = now - t;
  const int64_t days = std::chrono::duration_cast<std::chrono::hours>(elapsed).count() / 24;
  if (days <= 0) return "today";
  return fmt::sprintf("%dd ago", days);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

Result<int64_t> ParseSize(std::string_view text) {
  const auto bad = [&] { return Fail(Quote(text) + ": not a size (examples: 100MB, 1.5GB)"); };
  std::string_view rest = TrimSpace(text);
  size_t digits = 0;
  while (digits < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[digits])) || rest[digits] == '.'))
    ++digits;
  if (digits == 0) return bad();
  double value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, value);
  if (ec != std::errc() || end != rest.data() + digits) return bad();
  const std::string unit = AsciiLower(TrimSpace(rest.substr(digits)));
  static constexpr std::string_view kUnits[] = {"b", "kb", "mb", "gb", "tb", "pb"};
  for (size_t power = 0; power < std::size(kUnits); ++power) {
    if (unit != kUnits[power] && !(power == 0 && unit.empty())) continue;
    const double bytes = std::ceil(value * std::pow(1024.0, static_cast<double>(power)));
    if (!(bytes < 9.2e18)) return bad();
    return static_cast<int64_t>(bytes);
  }
  return bad();
}

Result<std::chrono::hours> ParseAge(std::string_view text) {
  const auto bad = [&] { return Fail(Quote(text) + ": not an age (examples: 30d, 12w, 6m)"); };
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.size() < 2) return bad();
  int64_t count = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size() - 1, count);
  if (ec != std::errc() || end != trimmed.data() + trimmed.size() - 1 || count < 0 || count > 100'000) return bad();
  int64_t days_per_unit = 0;
  switch (trimmed.back()) {
    case 'd':
      days_per_unit = 1;
      break;
    case 'w':
      days_per_unit = 7;
      break;
    case 'm':
      days_per_unit = 30;
      break;
    default:
      return bad();
  }
  return std::chrono::hours(24 * count * days_per_unit);
}

}  // namespace pel
