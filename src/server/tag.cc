#include "server/tag.h"

#include <array>

namespace pel::server {

uint64_t Fnv1a(std::string_view text, uint64_t hash) {
  constexpr uint64_t kPrime = 1099511628211ull;
  for (const unsigned char c : text) hash = (hash ^ c) * kPrime;
  return hash;
}

void Spliced::Insert(const KeptText& kept) { places_.push_back({own_.size(), &kept}); }

std::string Spliced::Tag() const {
  uint64_t hash = kFnvOffset;
  size_t from = 0;
  for (const Place& place : places_) {
    hash = Fnv1a(std::string_view(own_).substr(from, place.at - from), hash);
    // The kept text stands in by its hash and length, as bytes of their own.
    std::array<char, 16> stand_in{};
    for (size_t i = 0; i < 8; ++i) {
      stand_in[i] = static_cast<char>(place.kept->hash >> (8 * i));
      stand_in[8 + i] = static_cast<char>(static_cast<uint64_t>(place.kept->text.size()) >> (8 * i));
    }
    hash = Fnv1a(std::string_view(stand_in.data(), stand_in.size()), hash);
    from = place.at;
  }
  hash = Fnv1a(std::string_view(own_).substr(from), hash);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag += kDigits[(hash >> shift) & 0xf];
  tag += '"';
  return tag;
}

std::string Spliced::Text() const {
  size_t length = own_.size();
  for (const Place& place : places_) length += place.kept->text.size();
  std::string text;
  text.reserve(length + 1);  // and the line break the answer ends with
  size_t from = 0;
  for (const Place& place : places_) {
    text.append(own_, from, place.at - from);
    text += place.kept->text;
    from = place.at;
  }
  text.append(own_, from);
  return text;
}

}  // namespace pel::server
