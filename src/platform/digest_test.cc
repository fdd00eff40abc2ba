#include "platform/digest.h"

#include <gtest/gtest.h>

namespace pel::platform {
namespace {

std::string hex(const std::string& bytes) {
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
    EXPECT_EQ(hex(*digest), c.digest) << c.data;
  }
}

}  // namespace
}  // namespace pel::platform
