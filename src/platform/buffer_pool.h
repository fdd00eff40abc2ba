// The 64 KiB read buffers of the folder listings, shared by every listing
// of the process so that listing a folder allocates only its result. For
// the platform's listing files.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace pel::platform {

inline constexpr size_t kListingBufferSize = 65536;

// One pooled buffer, held for the life of a listing and given back on every
// way out. Thread-safe.
class PooledBuffer {
 public:
  PooledBuffer() : b_(SharedPool().Take()) {}
  ~PooledBuffer() { SharedPool().Give(std::move(b_)); }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  char* data() { return b_->bytes; }

 private:
  struct alignas(8) Buffer {
    char bytes[kListingBufferSize];
  };

  class Pool {
   public:
    std::unique_ptr<Buffer> Take() {
      {
        std::lock_guard lock(mu_);
        if (!free_.empty()) {
          std::unique_ptr<Buffer> b = std::move(free_.back());
          free_.pop_back();
          return b;
        }
      }
      // Left unset: a listing writes only what it reads, and zeroing the
      // rest would touch every page of it.
      return std::make_unique_for_overwrite<Buffer>();
    }

    void Give(std::unique_ptr<Buffer> b) {
      // Beyond this many, buffers are freed: more than the listings that
      // run at once in practice.
      constexpr size_t kMaxPooled = 64;
      std::lock_guard lock(mu_);
      if (free_.size() < kMaxPooled) free_.push_back(std::move(b));
    }

   private:
    std::mutex mu_;
    std::vector<std::unique_ptr<Buffer>> free_;
  };

  static Pool& SharedPool() {
    // Never destroyed: listings on other threads may still run at exit.
    static Pool* p = new Pool;
    return *p;
  }

  std::unique_ptr<Buffer> b_;
};

}  // namespace pel::platform
