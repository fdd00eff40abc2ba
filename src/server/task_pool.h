// The HTTP server's workers: each request that passed the guard runs its
// handler here, so a slow one (a clean, a purge) never holds up the event
// loop or the other requests. A new worker starts whenever no idle one is
// free, up to a cap far above what the page and a browser ever ask at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pel::server {

class TaskPool {
 public:
  explicit TaskPool(size_t max_workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs fn on an idle worker, on a new one while under the cap, else as
  // soon as a worker is free.
  void Enqueue(std::function<void()> fn);
  // Lets the queued tasks finish, then joins every worker.
  void Shutdown();

  size_t Workers() const;

 private:
  void Work();

  const size_t max_workers_;
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace pel::server
