#include "server/request_json.h"

#include <map>
#include <optional>
#include <utility>

#include "base/json_reader.h"
#include "base/strings.h"

namespace pel::server {

namespace {

std::unexpected<Error> BadRequest(const std::string& why) { return Fail("bad request: " + why); }

const char* TypeName(JsonType type) {
  switch (type) {
    case JsonType::Null:
      return "null";
    case JsonType::Bool:
      return "boolean";
    case JsonType::Number:
      return "number";
    case JsonType::String:
      return "string";
    case JsonType::Array:
      return "array";
    case JsonType::Object:
      return "object";
  }
  return "value";
}

// Reads over the value at the cursor, whose containers open at `level` (the
// body's own value is level 1). Counted levels stop a megabyte of brackets
// at the cap, before it costs anything.
Status SkipValue(JsonReader& r, size_t level) {
  PEL_ASSIGN_OR_RETURN(const JsonType type, r.Peek());
  if (type != JsonType::Array && type != JsonType::Object) return r.Skip();
  if (level > kMaxRequestNesting)
    return Fail("the body nests deeper than " + std::to_string(kMaxRequestNesting) + " levels");
  if (type == JsonType::Array) {
    PEL_TRY(r.EnterArray());
    for (;;) {
      PEL_ASSIGN_OR_RETURN(const bool more, r.NextItem());
      if (!more) return Ok();
      PEL_TRY(SkipValue(r, level + 1));
    }
  }
  PEL_TRY(r.EnterObject());
  for (std::string key;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextKey(key));
    if (!more) return Ok();
    PEL_TRY(SkipValue(r, level + 1));
  }
}

// What the readers need of the wanted member's value: its type, its text
// when a string, and its elements when an array (strings with their text,
// others by type only).
struct Member {
  JsonType type = JsonType::Null;
  std::string text;
  std::vector<std::pair<JsonType, std::string>> elements;
};

// The member's value sits at level 2, its elements' containers at 3.
Status ReadMember(JsonReader& r, Member& out) {
  PEL_ASSIGN_OR_RETURN(out.type, r.Peek());
  if (out.type == JsonType::String) return r.ReadString(out.text);
  if (out.type != JsonType::Array) return SkipValue(r, 2);
  PEL_TRY(r.EnterArray());
  for (;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextItem());
    if (!more) return Ok();
    PEL_ASSIGN_OR_RETURN(const JsonType type, r.Peek());
    auto& [element_type, text] = out.elements.emplace_back(type, std::string());
    PEL_TRY(element_type == JsonType::String ? r.ReadString(text) : SkipValue(r, 3));
  }
}

// The member named `name` of the body's first JSON value (anything after
// that value is never read), in any letter case: the exact spelling when
// present, else the one other spelling; nothing when absent or when the
// body is null. Two other spellings leave it unclear which one is meant.
// The whole first value is read, so a syntax error anywhere in it refuses
// the body.
Result<std::optional<Member>> WantedMember(JsonReader& r, std::string_view name) {
  PEL_ASSIGN_OR_RETURN(const JsonType type, r.Peek());
  if (type == JsonType::Null) {
    PEL_TRY(r.Skip());
    return std::nullopt;
  }
  if (type != JsonType::Object) {
    PEL_TRY(SkipValue(r, 1));
    return Fail(std::string("expected a JSON object, not ") + TypeName(type));
  }
  std::optional<Member> exact;
  std::map<std::string, Member> others;  // by spelling: a repeated one counts once, as its last value
  PEL_TRY(r.EnterObject());
  for (std::string key;;) {
    PEL_ASSIGN_OR_RETURN(const bool more, r.NextKey(key));
    if (!more) break;
    if (key == name) {
      PEL_TRY(ReadMember(r, exact.emplace()));
    } else if (AsciiLower(key) == AsciiLower(name)) {
      PEL_TRY(ReadMember(r, others[key] = Member{}));
    } else {
      PEL_TRY(SkipValue(r, 2));
    }
  }
  if (exact) return exact;
  if (others.size() > 1) return Fail(std::string(name) + " is given more than once");
  if (others.empty()) return std::nullopt;
  return std::move(others.begin()->second);
}

// Every refusal reads as a bad request; where the text itself is not JSON,
// the bytes from there on show the user what went wrong.
Result<std::optional<Member>> ReadBody(std::string_view body, std::string_view name) {
  if (TrimSpace(body).empty()) return BadRequest("empty body");
  JsonReader r(body);
  auto member = WantedMember(r, name);
  if (member) return member;
  std::string why = member.error().message;
  if (StartsWith(why, "invalid JSON") && r.Offset() < body.size())
    why += ": '" + std::string(body.substr(r.Offset(), 16)) + "'";
  return BadRequest(why);
}

Result<std::string> CheckedString(JsonType type, std::string text, const std::string& where) {
  if (type != JsonType::String) return BadRequest(where + " must be a string, not " + TypeName(type));
  if (text.find('\0') != std::string::npos) return BadRequest(where + " holds a NUL character");
  return text;
}

}  // namespace

Result<std::vector<std::string>> ReadStringList(std::string_view body, std::string_view name) {
  PEL_ASSIGN_OR_RETURN(std::optional<Member> list, ReadBody(body, name));
  std::vector<std::string> strings;
  if (!list || list->type == JsonType::Null) return strings;
  if (list->type != JsonType::Array)
    return BadRequest(std::string(name) + " must be a list of strings, not " + TypeName(list->type));
  strings.reserve(list->elements.size());
  for (size_t i = 0; i < list->elements.size(); ++i) {
    auto& [type, text] = list->elements[i];
    PEL_ASSIGN_OR_RETURN(std::string checked,
                         CheckedString(type, std::move(text), std::string(name) + "[" + std::to_string(i) + "]"));
    strings.push_back(std::move(checked));
  }
  return strings;
}

Result<std::string> ReadString(std::string_view body, std::string_view name) {
  PEL_ASSIGN_OR_RETURN(std::optional<Member> value, ReadBody(body, name));
  if (!value || value->type == JsonType::Null) return std::string();
  return CheckedString(value->type, std::move(value->text), std::string(name));
}

}  // namespace pel::server
