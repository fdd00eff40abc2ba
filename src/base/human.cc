#include "base/human.h"

#include <fmt/printf.h>

#include <limits>

namespace pel {

std::string human(int64_t n) {
  if (n < 1024) return fmt::sprintf("%d B", n);
  int64_t divisor = 1024;
  int unit = 0;
  for (int64_t q = n / 1024; q >= 1024; q /= 1024) {
    divisor *= 1024;
    ++unit;
  }
  return fmt::sprintf("%.1f %cB", static_cast<double>(n) / static_cast<double>(divisor), "KMGTPE"[unit]);
}

std::string ago(TimePoint t, TimePoint now) {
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

}  // namespace pel
