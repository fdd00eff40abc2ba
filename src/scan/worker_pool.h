// A bounded set of reusable worker threads behind a counting semaphore that
// no task ever waits on: a task either gets a slot and a pooled thread, or
// the caller runs it itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pel::scan {

// Waits for the tasks a caller started through Sizer::spawn. Thread-safe.
class WaitGroup {
 public:
  void Add(int n = 1);
  void Done();
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;
};

// A counting semaphore that is only ever tried, never waited on. (In
// libstdc++ 12, std::counting_semaphore::try_acquire spins and yields for a
// while before it reports that no slot is free, which costs more than the
// work it would save.)
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}
  bool TryAcquire() {
    int n = free_.load(std::memory_order_relaxed);
    while (n > 0) {
      if (free_.compare_exchange_weak(n, n - 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void Release() { free_.fetch_add(1, std::memory_order_release); }
  // A hint: a slot may be taken by another task right after.
  bool AnyFree() const { return free_.load(std::memory_order_relaxed) > 0; }

 private:
  std::atomic<int> free_;
};

// Runs tasks on at most `capacity` threads, which are started only when a
// task finds none free and are then kept for later tasks. Thread-safe; tasks
// may post further tasks, and a task may wait for tasks it posted: every
// posted task holds a slot, and there is always a thread for every slot
// holder, so nothing waits for a thread. The destructor returns only after
// every posted task (and what those posted) has finished.
class WorkerPool {
 public:
  explicit WorkerPool(int capacity);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Takes a slot without waiting. When one is free, counts the task in wg,
  // runs it on a pooled thread, then gives the slot back and marks wg done
  // (also when the task throws), and returns true. Otherwise returns false
  // and leaves task untouched, for the caller to run.
  bool TryPost(WaitGroup& wg, std::function<void()>& task);

  // Once nothing is queued or running, lets the threads end while the owner
  // goes on with other work, instead of in the destructor; every later task
  // runs on its caller.
  void Retire();

  int Capacity() const { return capacity_; }
  // A hint that TryPost would find a slot now.
  bool HasFreeSlot() const { return slots_.AnyFree(); }
  // Threads started so far (never more than capacity()).
  int Threads() const;

 private:
  struct Job {
    std::function<void()> task;
    WaitGroup* wg;
  };
  void Work();

  const int capacity_;
  Slots slots_;
  mutable std::mutex mu_;
  std::condition_variable wake_;  // a job was queued, or stop_
  std::condition_variable idle_;  // busy_ fell to 0
  std::deque<Job> queue_;
  int busy_ = 0;  // jobs queued or running
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pel::scan
