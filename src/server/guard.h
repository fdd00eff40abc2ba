// The guard in front of every request of the local server. The server
// listens on the loopback interface only, but any local program and any web
// page the user visits can reach it, so every request must prove that it
// comes from the page this run served:
//  - the Host header names exactly this server ("127.0.0.1:PORT"), which
//    shuts out DNS rebinding (a foreign name resolving to 127.0.0.1);
//  - every path but "/" carries the run's token in "X-Token"; the token only
//    ever travels in the page address's fragment, which browsers never send;
//  - a request from a browser page states its Origin, which must be this
//    server's own;
//  - the body is at most 1 MiB, refused by its declared length before a
//    byte of it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pel::server {

inline constexpr uint64_t kMaxBodyBytes = 1 << 20;

// What the guard reads of a request: its path and the headers that matter.
// `repeated` is set when Host, X-Token or Origin came more than once (which
// one would count is then unclear); several Content-Length values are given
// joined by ",", which no length reads as.
struct RequestHead {
  std::string path;
  std::optional<std::string> host;
  std::optional<std::string> token;
  std::optional<std::string> origin;
  std::optional<std::string> content_length;
  bool repeated = false;
};

enum class Verdict {
  Pass,
  Forbidden,    // 403 "forbidden"
  BodyTooLarge  // 400: the declared body is over the cap, or its length unreadable
};

// The guard's checks, in order: Host, token (except on "/"), Origin, length.
Verdict Check(const RequestHead& head, std::string_view host, std::string_view token);

// Equality that takes the same time wherever the first difference lies
// (only the length may leak, and tokens all have the same length).
bool SameSecret(std::string_view a, std::string_view b);

// A fresh token: 16 bytes of the secure random source as 32 lower-case hex
// digits.
Result<std::string> NewToken();

}  // namespace pel::server
