// Members of a decoded request body that a route reads only when they have the expected type.
#pragma once
#include <string>
#include <string_view>

#include "json/json.h"

namespace app {

// The member when it is a JSON text; null for any other value or a missing member.
inline const std::string* textMember(const json::Object& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->second.is_string()) return nullptr;
  return &it->second.get_ref<const std::string&>();
}

// The member when it is a JSON boolean; null for any other value or a missing member.
inline const bool* boolMember(const json::Object& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->second.is_boolean()) return nullptr;
  return it->second.get_ptr<const bool*>();
}

// The member when it is a JSON text; an empty view for any other value or a missing member.
inline std::string_view textOf(const json::Object& body, const char* key) {
  const std::string* t = textMember(body, key);
  return t ? std::string_view(*t) : std::string_view();
}

}  // namespace app
