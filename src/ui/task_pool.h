// The HTTP server's workers. The server runs each connection on one worker
// for as long as the connection lives, so a fixed handful of workers can be
// held by a few idle or slow connections while the page's own requests
// wait. This pool instead starts a new worker whenever no idle one is free,
// up to a cap far above what the page and a browser ever open.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pel::ui {

class TaskPool : public httplib::TaskQueue {
 public:
  explicit TaskPool(size_t max_workers);
  ~TaskPool() override;

  // Runs fn on an idle worker, on a new one while under the cap, else as
  // soon as a worker is free.
  void enqueue(std::function<void()> fn) override;
  // Lets the queued tasks finish, then joins every worker.
  void shutdown() override;

  size_t workers() const;

 private:
  void work();

  const size_t max_workers_;
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace pel::ui
