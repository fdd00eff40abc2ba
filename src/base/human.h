// The command line's size and age texts.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace pel {

// Bytes in multiples of 1024: "1023 B", "1.5 KB", "1024.0 KB" (the unit is
// chosen on the integer quotient, so values just under a boundary keep the
// smaller unit). Negative counts always print as "-5 B".
std::string Human(int64_t bytes);

// a + b, held at the largest (or smallest) 64-bit count instead of wrapping:
// sizes read from files anyone may edit are summed with it.
int64_t SaturatingAdd(int64_t a, int64_t b);

// "-" for no time, "today" when less than a whole day has passed (or t is
// in the future), else "3d ago".
std::string Ago(TimePoint t, TimePoint now);

// A size in the units human writes, with or without a space: "100MB",
// "1.5 GB", "512 KB", "42" or "42 B" (bytes); letter case is ignored.
Result<int64_t> ParseSize(std::string_view text);

// An age as whole days ("30d"), weeks ("12w") or months of 30 days ("6m").
Result<std::chrono::hours> ParseAge(std::string_view text);

}  // namespace pel
