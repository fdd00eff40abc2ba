/*
 * Computes SHA-256 digests through Windows BCrypt. Sha256Hash opens an algorithm provider and a
 * hash object in its constructor and releases them in its destructor; one ok_ flag, once cleared
 * by a failing call, stays cleared. Sha256 adds a whole buffer at once. Sha256File refuses a link,
 * then reads the file in 1 MiB pieces, adding each one and reporting its size to progress. Both
 * end in Finish, which turns any earlier failure into one error.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "platform/digest.h"
#include "platform/fs.h"

namespace pel::platform {

namespace {

// One SHA-256 computation through BCrypt; any failing call leaves it failed.
class Sha256Hash {
 public:
  Sha256Hash() {
    // The hash is created only when the provider opened; a negative status is a failure, and ok_
    // then stays false.
    ok_ = BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
          BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) >= 0;
  }
  ~Sha256Hash() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Sha256Hash(const Sha256Hash&) = delete;
  Sha256Hash& operator=(const Sha256Hash&) = delete;

  bool Add(const char* data, size_t size) {
    // BCryptHashData takes at most 4 GiB at once.
    for (size_t done = 0; ok_ && done < size;) {
      // Pieces of at most 1 GiB always fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
      const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size - done, 1u << 30));
      ok_ = BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(data + done)), chunk, 0) >= 0;
      done += chunk;
    }
    return ok_;
  }

  Result<std::string> Finish() {
    std::string digest(32, '\0');
    if (!ok_ || BCryptFinishHash(hash_, reinterpret_cast<PUCHAR>(digest.data()), 32, 0) < 0)
      return Fail("sha-256: the crypto library failed");
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ok_ = false;
};

}  // namespace

Result<std::string> Sha256(std::string_view data) {
  Sha256Hash hash;
  // Its result is not needed here: a failure stays in ok_ and Finish reports it.
  hash.Add(data.data(), data.size());
  return hash.Finish();
}

Result<std::string> Sha256File(const std::string& path, const std::function<void(int64_t)>& progress) {
  auto fi = Lstat(path);
  if (!fi) return std::unexpected(fi.error());
  if (fi->is_link) return Fail(path + ": a link, not digested");
  PEL_ASSIGN_OR_RETURN(FileReader file, FileReader::Open(path));
  Sha256Hash hash;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const size_t n, file.Read(buffer.data(), buffer.size()));
    if (n == 0) break;
    // A failed Add stops the reading; Finish then returns the error, and that piece is not
    // reported to progress.
    if (!hash.Add(buffer.data(), n)) break;
    if (progress) progress(static_cast<int64_t>(n));
  }
  return hash.Finish();
}

}  // namespace pel::platform
