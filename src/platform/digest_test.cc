/*
 * Checks the SHA-256 functions against fixed expected digests, which Hex writes out for
 * comparison. It also checks that a file read in pieces digests to the same 32 bytes as its
 * content in memory, and that progress adds up to the file size.
 */
#include "platform/digest.h"

#include <gtest/gtest.h>

#include "tests/testutil.h"

namespace pel::platform {
namespace {

// Two lowercase digits per byte, high nibble first: byte 171 gives 171 >> 4 = 10 and 171 & 15 =
// 11, so "ab".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
  return text;
}

TEST(DigestTest, Sha256KnownAnswers) {
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) {
    auto digest = Sha256(c.data);
    ASSERT_TRUE(digest);
    EXPECT_EQ(Hex(*digest), c.digest) << c.data;
  }
}

// A file is read in pieces: content across several pieces (and one piece
// exactly) digests as the same bytes in memory, and every byte is reported.
TEST(DigestTest, Sha256FileMatchesTheContent) {
  pel::testing::TempDir tmp;
  for (const size_t size : {size_t{0}, size_t{1} << 20, (size_t{5} << 20) + 3}) {
    std::string content(size, '\0');
    // The i / 4096 term shifts the byte pattern every 4096 bytes, so the pieces of the file are
    // not all alike.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    pel::testing::WriteFile(tmp / "f", content);
    int64_t reported = 0;
    auto digest = Sha256File(tmp / "f", [&](int64_t n) { reported += n; });
    ASSERT_TRUE(digest) << digest.error().message;
    EXPECT_EQ(*digest, *Sha256(content)) << size;
    EXPECT_EQ(reported, static_cast<int64_t>(size));
  }
  // A missing path yields an error, not a digest.
  EXPECT_FALSE(Sha256File(tmp / "missing"));
}

}  // namespace
}  // namespace pel::platform
