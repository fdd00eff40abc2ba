#include <dlfcn.h>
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

// The crypto library is opened at the first digest, not linked: most
// commands hash nothing, and loading and relocating it took a third of
// every command's start. The headers give the calls' types.
struct Crypto {
  decltype(&EVP_MD_fetch) md_fetch = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&EVP_MD_CTX_new) ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) ctx_free = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  // Fetched once and kept: the by-name lookup that EVP_sha256() leads to
  // on every call costs more than hashing a path.
  const EVP_MD* md = nullptr;
};

template <typename F>
bool Bind(void* library, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(library, name));
  return fn != nullptr;
}

Crypto OpenCrypto() {
  Crypto c;
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return c;
  const bool bound = Bind(library, "EVP_MD_fetch", c.md_fetch) && Bind(library, "EVP_sha256", c.sha256) &&
                     Bind(library, "EVP_Digest", c.digest) && Bind(library, "EVP_MD_CTX_new", c.ctx_new) &&
                     Bind(library, "EVP_MD_CTX_free", c.ctx_free) && Bind(library, "EVP_DigestInit_ex", c.init) &&
                     Bind(library, "EVP_DigestUpdate", c.update) && Bind(library, "EVP_DigestFinal_ex", c.final);
  if (!bound) return Crypto{};
  const EVP_MD* fetched = c.md_fetch(nullptr, "SHA256", nullptr);
  c.md = fetched != nullptr ? fetched : c.sha256();
  return c;
}

// Null when the library cannot be had.
const Crypto* LoadedCrypto() {
  static const Crypto kCrypto = OpenCrypto();
  return kCrypto.md != nullptr ? &kCrypto : nullptr;
}

Error NoCrypto() { return Error{"sha-256: the crypto library (libcrypto.so.3) couldn't be loaded"}; }

// Large enough that a read costs little next to hashing it.
constexpr size_t kFilePiece = 1 << 20;

}  // namespace

Result<std::string> Sha256(std::string_view data) {
  const Crypto* c = LoadedCrypto();
  if (c == nullptr) return std::unexpected(NoCrypto());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (c->digest(data.data(), data.size(), digest, &length, c->md, nullptr) != 1)
    return Fail("sha-256: the crypto library failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

Result<std::string> Sha256File(const std::string& path, const std::function<void(int64_t)>& progress) {
  const Crypto* c = LoadedCrypto();
  if (c == nullptr) return std::unexpected(NoCrypto());
  Fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.Valid()) return std::unexpected(ErrnoError("open", path, errno));
  // Read once, front to back: the kernel may read ahead and drop behind.
  (void)posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(c->ctx_new(), c->ctx_free);
  if (!ctx || c->init(ctx.get(), c->md, nullptr) != 1) return Fail("sha-256: the crypto library failed");
  std::vector<char> buffer(kFilePiece);
  for (;;) {
    const ssize_t n = read(file.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("read", path, errno));
    }
    if (c->update(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1)
      return Fail("sha-256: the crypto library failed");
    if (progress) progress(n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (c->final(ctx.get(), digest, &length) != 1) return Fail("sha-256: the crypto library failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace pel::platform
