// Immutable text shared by reference: the names and sentences every item of
// a kind carries (a scan of 50,000 projects would otherwise hold 50,000
// copies of the same few sentences), and the pool that hands out one copy
// of each distinct text.
#pragma once

#include <atomic>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pel {

// Reads like a const std::string (it converts to one); copying it copies a
// pointer. The empty text holds nothing at all. One pointer wide, with the
// count beside the text, so that the several texts of each of many items
// cost a word apiece.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT(google-explicit-constructor): read like a string
      : block_(text.empty() ? nullptr : new Block{{1}, std::move(text)}) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  SharedText(const char* text) : SharedText(std::string(text)) {}       // NOLINT(google-explicit-constructor)
  SharedText(const SharedText& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) block_->holds.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(SharedText other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  // acq_rel, so that every other holder's reads happen before the text goes.
  ~SharedText() {
    if (block_ != nullptr && block_->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  }

  const std::string& Str() const { return block_ != nullptr ? block_->text : Empty(); }
  operator const std::string&() const { return Str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return Str(); }    // NOLINT(google-explicit-constructor)

  bool empty() const { return block_ == nullptr; }
  void Clear() { *this = SharedText(); }
  size_t size() const { return Str().size(); }
  const char* c_str() const { return Str().c_str(); }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.block_ == b.block_ || a.Str() == b.Str();
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.Str() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.Str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.Str() == b; }

  friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.Str(); }
  friend std::string operator+(const char* a, const SharedText& b) { return a + b.Str(); }
  friend std::string operator+(const SharedText& a, const std::string& b) { return a.Str() + b; }
  friend std::string operator+(const SharedText& a, const char* b) { return a.Str() + b; }

 private:
  struct Block {
    std::atomic<long> holds;
    const std::string text;
  };
  static const std::string& Empty() {
    static const std::string kNone;
    return kNone;
  }
  Block* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

// Hands out one shared copy of each distinct text it is given. Thread-safe.
class TextPool {
 public:
  SharedText Intern(std::string_view text) {
    if (text.empty()) return {};
    std::lock_guard lock(mu_);
    auto found = texts_.find(text);
    if (found != texts_.end()) return found->second;
    SharedText shared{std::string(text)};
    texts_.emplace(shared.Str(), shared);  // the key views the shared copy, which never moves
    return shared;
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::string_view, SharedText> texts_;
};

}  // namespace pel
