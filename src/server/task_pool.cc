/*
 * Runs queued tasks on worker threads that start on demand, up to max_workers_. Enqueue adds a
 * worker only when queued tasks outnumber idle ones; each worker takes tasks under mu_ and runs
 * them unlocked. Shutdown sets stopping_, then joins the workers once they have drained the queue.
 */
#include "server/task_pool.h"

#include <system_error>

namespace pel::server {

TaskPool::TaskPool(size_t max_workers) : max_workers_(max_workers < 1 ? 1 : max_workers) {}

TaskPool::~TaskPool() { Shutdown(); }

void TaskPool::Enqueue(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(fn));
  // With one idle worker and two queued tasks, a second worker starts if the pool is under its
  // cap.
  if (idle_ < tasks_.size() && workers_.size() < max_workers_) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to spare: the task waits for a running worker.
    }
  }
  ready_.notify_one();
}

void TaskPool::Shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    workers.swap(workers_);
  }
  ready_.notify_all();
  for (std::thread& worker : workers) worker.join();
}

size_t TaskPool::Workers() const {
  std::lock_guard lock(mu_);
  return workers_.size();
}

void TaskPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping, nothing left to do
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace pel::server
