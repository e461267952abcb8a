// Decoding records from objects: member names in any letter case, types checked per member.
#include <charconv>
#include <cmath>

#include "json/json.h"

namespace json {

namespace {
bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A number text that is a plain JSON integer (no fraction, no exponent).
std::optional<std::int64_t> integerLiteral(std::string_view lit) {
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  if (ec != std::errc() || ptr != lit.data() + lit.size()) return std::nullopt;
  return v;
}
}  // namespace

const Value* RecordReader::find(std::string_view key) const {
  auto it = obj_.find(std::string(key));
  if (it != obj_.end()) return &it->second;
  for (const auto& [k, v] : obj_) {
    if (equalFoldAscii(k, key)) return &v;
  }
  return nullptr;
}

namespace {

std::optional<std::string> asText(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<bool> asBool(const Value& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<std::int64_t> asInteger(const Value& v) {
  if (isNumberText(v)) return integerLiteral(numberTextOf(v));
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> asTextMap(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  std::map<std::string, std::string> m;
  for (const auto& [k, e] : v.get_ref<const Object&>()) {
    if (e.is_null()) {
      m[k] = "";
    } else if (e.is_string()) {
      m[k] = e.get<std::string>();
    } else {
      return std::nullopt;
    }
  }
  return m;
}

}  // namespace

// Every member that names the field, in any letter case, must have the field's type, as when
// each is decoded in turn; the value taken is the exact match's, else the first other one.
template <class Convert>
const Value* RecordReader::typed(std::string_view key, Convert convert) {
  for (const auto& [k, v] : obj_) {
    if (!v.is_null() && equalFoldAscii(k, key) && !convert(v)) ok_ = false;
  }
  return find(key);
}

RecordReader& RecordReader::text(std::string_view key, std::string& out) {
  const Value* v = typed(key, asText);
  if (ok_ && v && !v->is_null()) out = *asText(*v);
  return *this;
}

RecordReader& RecordReader::boolean(std::string_view key, bool& out) {
  const Value* v = typed(key, asBool);
  if (ok_ && v && !v->is_null()) out = *asBool(*v);
  return *this;
}

RecordReader& RecordReader::integer(std::string_view key, std::int64_t& out) {
  const Value* v = typed(key, asInteger);
  if (ok_ && v && !v->is_null()) out = *asInteger(*v);
  return *this;
}

RecordReader& RecordReader::textMap(std::string_view key, std::map<std::string, std::string>& out, bool& present) {
  const Value* v = typed(key, asTextMap);
  if (!ok_ || !v) return *this;
  if (v->is_null()) {
    present = false;
    out.clear();
    return *this;
  }
  out = *asTextMap(*v);
  present = true;
  return *this;
}

}  // namespace json
