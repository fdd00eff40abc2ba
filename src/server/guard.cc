#include "server/guard.h"

#include <charconv>

#include "platform/random.h"

namespace pel::server {

namespace {

// A Content-Length is digits only; anything else cannot be trusted.
bool LengthWithinCap(const std::string& text) {
  uint64_t length = 0;
  const char* end = text.data() + text.size();
  const auto [rest, err] = std::from_chars(text.data(), end, length);
  return !text.empty() && err == std::errc() && rest == end && length <= kMaxBodyBytes;
}

}  // namespace

bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

Verdict Check(const RequestHead& head, std::string_view host, std::string_view token) {
  if (head.repeated) return Verdict::Forbidden;
  if (!head.host || *head.host != host) return Verdict::Forbidden;
  // The page is the same for everyone and holds no secret; it reads the
  // token from its address.
  const bool page = head.path == "/";
  if (!page && (!head.token || !SameSecret(*head.token, token))) return Verdict::Forbidden;
  if (head.origin && *head.origin != "http://" + std::string(host)) return Verdict::Forbidden;
  if (head.content_length && !LengthWithinCap(*head.content_length)) return Verdict::BodyTooLarge;
  return Verdict::Pass;
}

Result<std::string> NewToken() {
  PEL_ASSIGN_OR_RETURN(std::string bytes, platform::SecureRandomBytes(16));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace pel::server
