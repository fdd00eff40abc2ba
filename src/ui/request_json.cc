#include "ui/request_json.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "base/strings.h"

namespace pel::ui {

namespace {

// A std::map-based document: values are moved, never copied, while it is
// built, so bodies nested a million levels deep cost no stack.
using json = nlohmann::json;

std::unexpected<Error> badRequest(const std::string& why) { return Fail("bad request: " + why); }

// The library's messages start with an internal tag such as
// "[json.exception.parse_error.101] "; the rest is what the user needs.
std::string withoutTag(const std::string& what) {
  const size_t end = what.find("] ");
  return StartsWith(what, "[json.exception.") && end != std::string::npos ? what.substr(end + 2) : what;
}

// The first JSON value of the body; anything after it is never read.
Result<json> firstValue(std::string_view body) {
  if (TrimSpace(body).empty()) return badRequest("empty body");
  std::istringstream in{std::string(body)};
  json value;
  try {
    in >> value;
  } catch (const json::exception& e) {
    return badRequest(withoutTag(e.what()));
  }
  return value;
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
  PEL_ASSIGN_OR_RETURN(const json document, firstValue(body));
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
  PEL_ASSIGN_OR_RETURN(const json document, firstValue(body));
  PEL_ASSIGN_OR_RETURN(const json* value, member(document, name));
  if (!value || value->is_null()) return std::string();
  return checkedString(*value, std::string(name));
}

}  // namespace pel::ui
