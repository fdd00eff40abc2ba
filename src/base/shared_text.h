// Immutable text shared by reference: the names and sentences every item of
// a kind carries (a scan of 50,000 projects would otherwise hold 50,000
// copies of the same few sentences), and the pool that hands out one copy
// of each distinct text.
#pragma once

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pel {

// Reads like a const std::string (it converts to one); copying it copies a
// pointer. The empty text holds nothing at all.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT(google-explicit-constructor): read like a string
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  SharedText(const char* text) : SharedText(std::string(text)) {}       // NOLINT(google-explicit-constructor)

  const std::string& Str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return Str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return Str(); }    // NOLINT(google-explicit-constructor)

  bool empty() const { return !text_; }
  void Clear() { text_.reset(); }
  size_t size() const { return Str().size(); }
  const char* c_str() const { return Str().c_str(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.Str() == b.Str(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.Str() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.Str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.Str() == b; }

  friend std::string operator+(const std::string& a, const SharedText& b) { return a + b.Str(); }
  friend std::string operator+(const char* a, const SharedText& b) { return a + b.Str(); }
  friend std::string operator+(const SharedText& a, const std::string& b) { return a.Str() + b; }
  friend std::string operator+(const SharedText& a, const char* b) { return a.Str() + b; }

 private:
  static const std::string& Empty() {
    static const std::string kNone;
    return kNone;
  }
  std::shared_ptr<const std::string> text_;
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
