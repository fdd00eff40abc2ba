// Reading the API's request bodies (the decoding half of `readJSON`): each
// body is a JSON object with one meaningful member. Member names match
// without regard to letter case (the exact spelling wins; two other
// spellings are refused as unclear), unknown members are ignored, and only
// the first JSON value of the body is read (whatever follows it is not
// looked at). Values nest at most kMaxRequestNesting levels and members
// other than the wanted one are not kept, so a body costs memory in
// proportion to its size, never to its depth. Strings must be valid UTF-8
// without NUL characters, since they end up as paths, quarantine ids or
// addresses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pel::server {

inline constexpr size_t kMaxRequestNesting = 64;

// The error texts read like "bad request: ..." and are shown to the user.
// A missing or null member gives an empty value.
Result<std::vector<std::string>> ReadStringList(std::string_view body, std::string_view member);
Result<std::string> ReadString(std::string_view body, std::string_view member);

}  // namespace pel::server
