#include "platform/durable.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace pel::platform {

namespace {

// Syncs wait on the disk, not on a processor: more of them in flight than
// there are processors is what lets their flushes merge.
constexpr size_t kSyncsInFlight = 16;

}  // namespace

std::vector<Status> SyncDirs(const std::vector<std::string>& dirs) {
  std::vector<Status> results(dirs.size(), Ok());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < dirs.size();) results[i] = SyncDir(dirs[i]);
  };
  {
    std::vector<std::jthread> helpers;
    // Where no more threads can be had, fewer do all the work.
    try {
      for (size_t w = 1; w < std::min(dirs.size(), kSyncsInFlight); ++w) helpers.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
  }
  return results;
}

}  // namespace pel::platform
