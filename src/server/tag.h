// What an answer's ETag is made of. The state answer runs to megabytes, most
// of it text kept between requests (the last scan, the quarantine): each
// such text carries its hash, so that the tag of a whole answer is made
// from the hashes and the few bytes around them, and a poll that finds
// nothing changed costs neither a copy nor a read of the kept text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::server {

// The hash of a text: the standard library's, which reads several bytes
// at a time (a kept text runs to megabytes and is hashed whenever it is
// written again). A tag only has to differ from the tags this process gave
// for other answers, so that it differs between builds does no harm.
inline uint64_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Text kept between answers, with its hash.
struct KeptText {
  KeptText() : KeptText(std::string()) {}
  explicit KeptText(std::string kept) : text(std::move(kept)), hash(HashOf(text)) {}
  std::string text;
  uint64_t hash;
};

// An answer written around kept texts: its own bytes, with the places where
// each kept text goes. Built so that the tag is known before the answer is
// put together, which a request for an unchanged answer never needs.
class Spliced {
 public:
  // The answer's own bytes, to write into.
  std::string& Own() { return own_; }
  // A kept text goes at the end of what is written so far. The text must
  // outlive this object.
  void Insert(const KeptText& kept);
  // The answer's tag: a quoted hash of every byte of the answer.
  std::string Tag() const;
  // The whole answer.
  std::string Text() const;

 private:
  struct Place {
    size_t at;
    const KeptText* kept;
  };
  std::string own_;
  std::vector<Place> places_;
};

}  // namespace pel::server
