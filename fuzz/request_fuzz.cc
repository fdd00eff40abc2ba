// The readers of the app server's request bodies (POST /api/plan, /clean,
// /delete, /scan, /restore, /reveal, /open). The input is the body. Whatever
// a reader accepts ends up as a path, an id or an address, so every string
// must be valid UTF-8 without NUL characters; every refusal reads as a bad
// request.
#include "base/strings.h"
#include "fuzz/harness.h"
#include "server/request_json.h"

namespace {

void CheckString(const std::string& text) {
  pel::fuzz::Require(pel::IsValidUtf8(text), "an accepted string is not UTF-8");
  pel::fuzz::Require(text.find('\0') == std::string::npos, "an accepted string holds a NUL character");
}

void CheckRefusal(const pel::Error& error) {
  pel::fuzz::Require(error.message.starts_with("bad request: "), "a refusal does not read as a bad request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = pel::fuzz::Text(data, size);
  for (const char* member : {"paths", "roots", "ids"}) {
    const auto list = pel::server::ReadStringList(body, member);
    if (!list) {
      CheckRefusal(list.error());
      continue;
    }
    for (const std::string& text : *list) CheckString(text);
  }
  for (const char* member : {"path", "url"}) {
    const auto text = pel::server::ReadString(body, member);
    if (!text) {
      CheckRefusal(text.error());
      continue;
    }
    CheckString(*text);
  }
  return 0;
}
