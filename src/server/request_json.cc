#include "server/request_json.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"

namespace pel::ui {

namespace {

using json = nlohmann::json;

std::unexpected<Error> badRequest(const std::string& why) { return Fail("bad request: " + why); }

// The library's messages start with an internal tag such as
// "[json.exception.parse_error.101] "; the rest is what the user needs.
std::string withoutTag(const std::string& what) {
  const size_t end = what.find("] ");
  return StartsWith(what, "[json.exception.") && end != std::string::npos ? what.substr(end + 2) : what;
}

// Thrown out of the parser's callback to stop it at once: the parser keeps
// a few words per open level, so a megabyte of brackets would otherwise
// cost tens of megabytes before any answer.
struct tooDeep {};

// The first JSON value of the body; anything after it is never read.
// Members of the top object other than `name` (in any letter case) are
// parsed but not kept.
Result<json> firstValue(std::string_view body, std::string_view name) {
  if (TrimSpace(body).empty()) return badRequest("empty body");
  bool keep_member = true;
  const json::parser_callback_t keep = [&](int depth, json::parse_event_t event, json& parsed) {
    using event_t = json::parse_event_t;
    const bool opens = event == event_t::object_start || event == event_t::array_start;
    if (opens && depth >= static_cast<int>(kMaxRequestNesting)) throw tooDeep{};
    if (depth != 1) return true;
    if (event == event_t::key) keep_member = AsciiLower(parsed.get_ref<const std::string&>()) == AsciiLower(name);
    return keep_member || event == event_t::key;
  };
  json value;
  // The library's own tree builder with the callback above; its parse
  // functions offer no callback where reading stops after the first value.
  nlohmann::detail::json_sax_dom_callback_parser<json> builder(value, keep, true);
  try {
    json::sax_parse(body.begin(), body.end(), &builder, json::input_format_t::json, false);
    return value;
  } catch (const tooDeep&) {
    return badRequest("the body nests deeper than " + std::to_string(kMaxRequestNesting) + " levels");
  } catch (const json::exception& e) {
    return badRequest(withoutTag(e.what()));
  }
}

// The member named `name` in any letter case: the exact spelling when
// present, else the one other spelling; nullptr when absent. Two other
// spellings leave it unclear which one is meant.
Result<const json*> member(const json& object, std::string_view name) {
  if (object.is_null()) return nullptr;
  if (!object.is_object()) return badRequest(std::string("expected a JSON object, not ") + object.type_name());
  if (auto exact = object.find(std::string(name)); exact != object.end()) return &*exact;
  const json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (AsciiLower(it.key()) != AsciiLower(name)) continue;
    if (found) return badRequest(std::string(name) + " is given more than once");
    found = &it.value();
  }
  return found;
}

Result<std::string> checkedString(const json& value, const std::string& where) {
  if (!value.is_string()) return badRequest(where + " must be a string, not " + value.type_name());
  const std::string& text = value.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos) return badRequest(where + " holds a NUL character");
  return text;
}

}  // namespace

Result<std::vector<std::string>> ReadStringList(std::string_view body, std::string_view name) {
  PEL_ASSIGN_OR_RETURN(const json document, firstValue(body, name));
  PEL_ASSIGN_OR_RETURN(const json* list, member(document, name));
  std::vector<std::string> strings;
  if (!list || list->is_null()) return strings;
  if (!list->is_array()) return badRequest(std::string(name) + " must be a list of strings, not " + list->type_name());
  strings.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    PEL_ASSIGN_OR_RETURN(std::string text,
                         checkedString((*list)[i], std::string(name) + "[" + std::to_string(i) + "]"));
    strings.push_back(std::move(text));
  }
  return strings;
}

Result<std::string> ReadString(std::string_view body, std::string_view name) {
  PEL_ASSIGN_OR_RETURN(const json document, firstValue(body, name));
  PEL_ASSIGN_OR_RETURN(const json* value, member(document, name));
  if (!value || value->is_null()) return std::string();
  return checkedString(*value, std::string(name));
}

}  // namespace pel::ui
