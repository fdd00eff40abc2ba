#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/lock.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

// Read, add one, write back: an update that is lost whenever two run at once.
void Bump(const std::string& counter) {
  const std::string text = testing::ReadFileText(counter);
  testing::WriteFile(counter, std::to_string(std::stoi(text) + 1));
}

void BumpLocked(const std::string& lock_path, const std::string& counter, int times, bool transient) {
  for (int i = 0; i < times; ++i) {
    auto lock = FileLock::Acquire(lock_path, transient);
    ASSERT_TRUE(lock) << lock.error().message;
    Bump(counter);
  }
}

// Threads of this process and another process take turns: no update is lost,
// and a transient lock file is gone once nobody holds it.
TEST(FileLock, ExcludesThreadsAndProcesses) {
  for (const bool transient : {false, true}) {
    testing::TempDir tmp;
    const std::string counter = tmp / "counter";
    const std::string lock_path = tmp / "the.lock";
    testing::WriteFile(counter, "0");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 200; ++i) {
        auto lock = FileLock::Acquire(lock_path, transient);
        if (!lock) _exit(1);
        Bump(counter);
      }
      _exit(0);
    }
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < 3; ++t) threads.emplace_back([&] { BumpLocked(lock_path, counter, 200, transient); });
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(testing::ExitStatus(status), 0);
    EXPECT_EQ(testing::ReadFileText(counter), "800") << "transient " << transient;
    EXPECT_EQ(std::filesystem::exists(lock_path), !transient);
  }
}

TEST(FileLock, FailsWhereTheFileCannotBeMade) {
  testing::TempDir tmp;
  auto lock = FileLock::Acquire(tmp / "missing/the.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, ErrorKind::NotExist);
}

}  // namespace
}  // namespace pel::platform
