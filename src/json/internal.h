// Pieces shared by the files of the JSON module; not for use outside it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.h"

namespace json::detail {

// Binary values with these subtypes carry the two extra kinds (number texts, raw fragments);
// nothing else in the program makes binary values, and nlohmann's own dump is never used for
// output.
inline constexpr std::uint64_t kNumberTextSubtype = 0x4E;  // 'N'
inline constexpr std::uint64_t kRawSubtype = 0x52;         // 'R'

inline bool hasSubtype(const Value& v, std::uint64_t sub) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == sub;
}

inline std::string_view binaryText(const Value& v) {
  const auto& b = v.get_binary();
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

inline Value makeBinary(std::string_view s, std::uint64_t sub) {
  Value::binary_t::container_type bytes(s.begin(), s.end());
  return Value::binary(std::move(bytes), sub);
}

inline Value makeNumberText(std::string_view literal) { return makeBinary(literal, kNumberTextSubtype); }
inline bool holdsNumberText(const Value& v) { return hasSubtype(v, kNumberTextSubtype); }

// The deepest nesting either reader accepts, so that hostile input cannot exhaust the stack of
// any later recursive walk.
inline constexpr int kMaxDepth = 1000;

#if ORRELIN_HAVE_SIMDJSON
// The simdjson reading of a whole text (read_simdjson.cpp); nullopt for any text it refuses,
// which then goes to the nlohmann reader.
std::optional<Value> fastParse(std::string_view text, bool keepNumberText);
#endif

}  // namespace json::detail
