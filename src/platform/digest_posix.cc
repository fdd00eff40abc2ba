#include <openssl/evp.h>

#include "platform/digest.h"

namespace pel::platform {

Result<std::string> Sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    return Fail("sha-256: the crypto library failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace pel::platform
