#include "scan/worker_pool.h"

#include <system_error>

namespace pel::scan {

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
}

void WaitGroup::Done() {
  std::lock_guard lock(mu_);
  if (--count_ == 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return count_ <= 0; });
}

WorkerPool::WorkerPool(int capacity) : capacity_(capacity < 1 ? 1 : capacity), slots_(capacity_) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  // Running tasks may still post more; only when nothing is queued or
  // running can no new task appear.
  idle_.wait(lock, [this] { return busy_ == 0; });
  stop_ = true;
  wake_.notify_all();
  std::vector<std::thread> threads = std::move(threads_);
  lock.unlock();
  for (std::thread& t : threads) t.join();
}

void WorkerPool::Retire() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return busy_ == 0; });
  stop_ = true;
  lock.unlock();
  wake_.notify_all();
}

int WorkerPool::Threads() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(threads_.size());
}

bool WorkerPool::TryPost(WaitGroup& wg, std::function<void()>& task) {
  if (!slots_.TryAcquire()) return false;
  std::unique_lock lock(mu_);
  if (stop_) {
    lock.unlock();
    slots_.Release();
    return false;
  }
  wg.Add();
  queue_.push_back(Job{std::move(task), &wg});
  ++busy_;
  // Every slot holder needs a thread of its own: a running task may be
  // waiting for the very job just queued.
  if (busy_ <= static_cast<int>(threads_.size())) {
    // Woken after the lock is let go, so that the thread does not wake only
    // to wait for it.
    lock.unlock();
    wake_.notify_one();
    return true;
  }
  try {
    threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: hand the task back to run inline.
    task = std::move(queue_.back().task);
    queue_.pop_back();
    if (--busy_ == 0) idle_.notify_all();
    slots_.Release();
    wg.Done();
    return false;
  }
  return true;
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stop_, and nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Slot and wait group are released on every way out of the task; the
    // thread counts as free before the slot is given back, so a task that
    // takes the slot at once never needs a new thread.
    struct Release {
      WorkerPool* pool;
      WaitGroup* wg;
      ~Release() {
        {
          std::lock_guard guard(pool->mu_);
          if (--pool->busy_ == 0) pool->idle_.notify_all();
        }
        pool->slots_.Release();
        wg->Done();
      }
    };
    {
      Release release{this, job.wg};
      job.task();
      job.task = nullptr;  // drop captured state before the slot is reused
    }
    lock.lock();
  }
}

}  // namespace pel::scan
