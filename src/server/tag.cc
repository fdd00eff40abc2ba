#include "server/tag.h"

#include <array>

namespace pel::server {

void Spliced::Insert(const KeptText& kept) { places_.push_back({own_.size(), &kept}); }

std::string Spliced::Tag() const {
  // The answer's own bytes with each kept text standing in by its hash and
  // length: a few hundred bytes however large the answer.
  std::string digest;
  digest.reserve(own_.size() + 16 * places_.size());
  size_t from = 0;
  for (const Place& place : places_) {
    digest.append(own_, from, place.at - from);
    std::array<char, 16> stand_in{};
    for (size_t i = 0; i < 8; ++i) {
      stand_in[i] = static_cast<char>(place.kept->hash >> (8 * i));
      stand_in[8 + i] = static_cast<char>(static_cast<uint64_t>(place.kept->text.size()) >> (8 * i));
    }
    digest.append(stand_in.data(), stand_in.size());
    from = place.at;
  }
  digest.append(own_, from);
  const uint64_t hash = HashOf(digest);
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
