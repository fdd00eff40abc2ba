// Text as the Windows API takes and gives it, UTF-16, from and to the UTF-8
// that the program holds everywhere else. Windows only: POSIX passes bytes.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace pel::platform {

// Invalid input converts as the system does: an unpaired surrogate or a
// byte that is not UTF-8 becomes U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace pel::platform

#endif
