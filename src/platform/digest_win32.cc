#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <vector>

#include "platform/digest.h"
#include "platform/fs.h"

namespace pel::platform {

Result<std::string> Sha256(std::string_view data) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
    return Fail("sha-256: the crypto library failed");
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string digest(32, '\0');
  bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
  // BCryptHashData takes at most 4 GiB at once.
  for (size_t done = 0; ok && done < data.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - done, 1u << 30));
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done));
    ok = BCryptHashData(hash, bytes, chunk, 0) >= 0;
    done += chunk;
  }
  ok = ok && BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), 32, 0) >= 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return Fail("sha-256: the crypto library failed");
  return digest;
}

Result<std::string> Sha256File(const std::string& path, const std::function<void(int64_t)>& progress) {
  auto fi = Lstat(path);
  if (!fi) return std::unexpected(fi.error());
  if (fi->is_link) return Fail(path + ": a link, not digested");
  PEL_ASSIGN_OR_RETURN(FileReader file, FileReader::Open(path));
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
    return Fail("sha-256: the crypto library failed");
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string digest(32, '\0');
  bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
  std::vector<char> buffer(1 << 20);
  Result<size_t> n = 0;
  while (ok) {
    n = file.Read(buffer.data(), buffer.size());
    if (!n || *n == 0) break;
    ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(buffer.data()), static_cast<ULONG>(*n), 0) >= 0;
    if (ok && progress) progress(static_cast<int64_t>(*n));
  }
  ok = ok && n && BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), 32, 0) >= 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!n) return std::unexpected(n.error());
  if (!ok) return Fail("sha-256: the crypto library failed");
  return digest;
}

}  // namespace pel::platform
