#include <gtest/gtest.h>

#include "envs/envs.h"

namespace pel::envs {
namespace {

// Poetry on Windows hashes the case-folded path, so every spelling of one
// folder names the same environment.
TEST(PoetryHashWin32Test, HashesTheLowerCasedKey) {
  // base64url(sha256("c:\users\ann\code\demo"))[:8], as Poetry computes it.
  for (const char* spelling :
       {"C:\\Users\\Ann\\code\\Demo", "c:/users/ann/code/demo/", "C:\\Users\\Ann\\x\\..\\code\\DEMO"})
    EXPECT_EQ(PoetryHash(spelling), "01R30fvI") << spelling;
}

}  // namespace
}  // namespace pel::envs
