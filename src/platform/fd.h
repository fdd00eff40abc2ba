// The one owner of an open file or folder: a descriptor on POSIX, a HANDLE
// on Windows. Move-only; what it holds is closed on destruction. Not
// thread-safe; distinct owners may be used on distinct threads.
#pragma once

#include <cstdint>

namespace pel::platform {

class Fd {
 public:
#ifdef _WIN32
  using Native = void*;
  inline static const Native kNone = reinterpret_cast<Native>(static_cast<intptr_t>(-1));  // INVALID_HANDLE_VALUE
#else
  using Native = int;
  static constexpr Native kNone = -1;
#endif

  Fd() = default;
  explicit Fd(Native native) : native_(native) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : native_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  Native get() const { return native_; }
  bool Valid() const { return native_ != kNone; }

  // Hands what it holds to the caller, who must close it; the owner is empty
  // afterwards. Never closes anything.
  [[nodiscard]] Native release() {
    const Native native = native_;
    native_ = kNone;
    return native;
  }

  // Closes now, so that a failure is seen (after writing, it can mean a lost
  // write): false when the system reported one (errno, or GetLastError, tells
  // which). The owner is empty afterwards either way; true when it was.
  bool Close();

 private:
  Native native_ = kNone;
};

}  // namespace pel::platform
