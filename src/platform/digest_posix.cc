#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/digest.h"
#include "platform/errors_posix.h"
#include "platform/fd.h"

namespace pel::platform {

namespace {

// Fetched once and kept: the by-name lookup that EVP_sha256() leads to on
// every call costs more than hashing a path.
const EVP_MD* sha256() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

// Large enough that a read costs little next to hashing it.
constexpr size_t kFilePiece = 1 << 20;

}  // namespace

Result<std::string> Sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, sha256(), nullptr) != 1)
    return Fail("sha-256: the crypto library failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

Result<std::string> Sha256File(const std::string& path, const std::function<void(int64_t)>& progress) {
  Fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(ErrnoError("open", path, errno));
  // Read once, front to back: the kernel may read ahead and drop behind.
  (void)posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1) return Fail("sha-256: the crypto library failed");
  std::vector<char> buffer(kFilePiece);
  for (;;) {
    const ssize_t n = read(file.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("read", path, errno));
    }
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1)
      return Fail("sha-256: the crypto library failed");
    if (progress) progress(n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return Fail("sha-256: the crypto library failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace pel::platform
