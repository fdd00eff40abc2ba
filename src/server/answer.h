// An answer of the local API as the handlers write it, before it becomes an
// HTTP response: status, body, the body's kind and, for an answer a client
// may ask for again only if it changed, its tag (the ETag header).
#pragma once

#include <string>

#include "base/utf8.h"

namespace pel::server {

struct Answer {
  enum class Kind { Empty, Json, Text, Html };
  int status = 200;
  Kind kind = Kind::Empty;
  std::string body;
  std::string tag;  // quoted; empty: no ETag
};

// 200 with the JSON text and a line break (`writeJSON`).
inline void WriteJson(Answer& w, std::string json_text) {
  json_text += '\n';
  w = {200, Answer::Kind::Json, std::move(json_text)};
}

// An error: the status and the user-facing message with a line break. A
// message may quote bytes of the request (a parser's "last read"); those
// that are not UTF-8 are shown escaped, as the text's declared charset
// demands.
inline void WriteError(Answer& w, int status, const std::string& message) {
  w = {status, Answer::Kind::Text, EscapeInvalidUtf8(message) + "\n"};
}

// A success without a body (202, 204).
inline void WriteEmpty(Answer& w, int status) { w = {status, Answer::Kind::Empty, ""}; }

}  // namespace pel::server
