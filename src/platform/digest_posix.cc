#include <openssl/evp.h>

#include "platform/digest.h"

namespace pel::platform {

namespace {

// Fetched once and kept: the by-name lookup that EVP_sha256() leads to on
// every call costs more than hashing a path.
const EVP_MD* sha256() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

Result<std::string> Sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, sha256(), nullptr) != 1)
    return Fail("sha-256: the crypto library failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace pel::platform
