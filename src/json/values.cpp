// Number texts, raw fragments, and reading numbers from decoded values.
#include <charconv>
#include <cmath>

#include "json/internal.h"
#include "json/json.h"
#include "text/utf8.h"

namespace json {

using detail::binaryText;
using detail::hasSubtype;
using detail::makeBinary;

Value numberText(std::string_view literal) { return detail::makeNumberText(literal); }
bool isNumberText(const Value& v) { return detail::holdsNumberText(v); }
std::string_view numberTextOf(const Value& v) { return isNumberText(v) ? binaryText(v) : std::string_view(); }

Value raw(std::string encoded) { return makeBinary(encoded, detail::kRawSubtype); }
bool isRaw(const Value& v) { return hasSubtype(v, detail::kRawSubtype); }

// A number text is stored as a binary value, for which is_number() is false, so both tests are
// needed.
bool isNumber(const Value& v) { return v.is_number() || isNumberText(v); }

// Takes an optional sign, digits with an optional point, and an optional exponent, over the whole
// text. "+5", ".5" and "5." pass; surrounding spaces do not.
std::optional<double> parseDouble(std::string_view s) {
  // Validate the shape first: std::from_chars would also take "inf", "nan" and hex forms.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // std::from_chars refuses a leading plus, so the sign is skipped here and a minus applied at the
  // end: "-1.5" is read as 1.5, then negated.
  const std::size_t numStart = i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Refuses an empty text, a lone sign and a lone point.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double d = 0;
  const char* first = s.data() + numStart;
  const char* last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
  // A value outside the range of double, such as "1e999", gives nullopt rather than infinity.
  if (ec != std::errc() || ptr != last || !std::isfinite(d)) return std::nullopt;
  if (numStart == 1 && s[0] == '-') d = -d;
  return d;
}

std::pair<double, bool> toFloatAny(const Value& v) {
  // is_number_integer() is true for unsigned values too. They are read as uint64 because
  // 18446744073709551615 would turn into -1 as int64.
  if (v.is_number_integer()) {
    return {v.is_number_unsigned() ? static_cast<double>(v.get<std::uint64_t>())
                                   : static_cast<double>(v.get<std::int64_t>()),
            true};
  }
  if (v.is_number_float()) return {v.get<double>(), true};
  if (isNumberText(v)) {
    if (auto d = parseDouble(numberTextOf(v))) return {*d, true};
    return {0, false};
  }
  if (v.is_string()) {
    // Trimmed first, since parseDouble refuses spaces.
    if (auto d = parseDouble(text::trim(v.get_ref<const std::string&>()))) return {*d, true};
    return {0, false};
  }
  return {0, false};
}

}  // namespace json
