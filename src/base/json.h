// Integers read from parsed JSON (nlohmann::json or ordered_json). A reader
// must never convert a JSON float to an integer type: a value such as 1e40
// does not fit, and that conversion is undefined behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace pel {

// The value as T when it is a JSON integer within T's range; nothing for a
// float (even 1.0), a value of another type, or an integer out of range.
template <class T, class Json>
std::optional<T> JsonInteger(const Json& value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (value.is_number_unsigned()) {
    const auto n = value.template get<uint64_t>();
    if (!std::in_range<T>(n)) return std::nullopt;
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.template get<int64_t>();
    if (!std::in_range<T>(n)) return std::nullopt;
    return static_cast<T>(n);
  }
  return std::nullopt;
}

}  // namespace pel
