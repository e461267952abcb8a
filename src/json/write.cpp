// Writing: the streaming Writer, string escaping and the shortest double form.
#include <charconv>
#include <cmath>

#include "json/internal.h"
#include "json/json.h"
#include "text/utf8.h"

namespace json {

namespace {

const char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned cp) {
  out += "\\u";
  out.push_back(kHex[(cp >> 12) & 0xF]);
  out.push_back(kHex[(cp >> 8) & 0xF]);
  out.push_back(kHex[(cp >> 4) & 0xF]);
  out.push_back(kHex[cp & 0xF]);
}

}  // namespace

// Gives the shortest digits that read back as the same double, in plain notation from 1e-6 up to
// but not including 1e21 and with an exponent outside that: 0.000001 stays as it is, 1e21 becomes
// 1e+21. The plain range also bounds the length, so the buffer suffices.
std::string formatDouble(double d) {
  char buf[64];
  const double a = std::fabs(d);
  const bool plain = a == 0 || (a >= 1e-6 && a < 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d, plain ? std::chars_format::fixed : std::chars_format::scientific);
  return std::string(buf, res.ptr);
}

void appendString(std::string& out, std::string_view s, bool escapeHtml) {
  out.push_back('"');
  // Bytes that need no escape are copied in runs; most texts are one run.
  std::size_t run = 0;
  std::size_t i = 0;
  // run is the first byte not yet copied. Each escape flushes up to itself and then moves run past
  // itself.
  auto flush = [&](std::size_t upTo) {
    out.append(s.data() + run, upTo - run);
  };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const bool plain = c >= 0x20 && c != '"' && c != '\\' && !(escapeHtml && (c == '<' || c == '>' || c == '&'));
      if (plain) {
        ++i;
        continue;
      }
      flush(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendUnicodeEscape(out, c);
      }
      run = ++i;
      continue;
    }
    // Well-formed two- and three-byte sequences (Chinese text) are checked here without a call;
    // anything else goes through the full decoder.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    // 0xE2 is left out because U+2028 and U+2029 start with it and need an escape. 0xE0 and 0xED
    // are left out because their second byte has a narrower range, which excludes overlong forms
    // and surrogates.
    if (c >= 0xE1 && c <= 0xEC && c != 0xE2 && i + 2 < s.size() &&
        (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80 && (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    std::size_t len;
    const char32_t cp = text::decodeAt(s, i, len);
    if (cp == text::kInvalid) {
      flush(i);
      out += "\xEF\xBF\xBD";  // U+FFFD for each invalid byte
      run = i + len;
    } else if (cp == 0x2028 || cp == 0x2029) {
      flush(i);
      appendUnicodeEscape(out, static_cast<unsigned>(cp));
      run = i + len;
    }
    // A valid character that needs no escape is just stepped over and stays part of the run.
    i += len;
  }
  flush(i);
  out.push_back('"');
}

Writer::Writer(WriteOptions opts) : opts_(opts) {}

// Indents by the number of open levels, so callers must push or pop levels_ before or after this
// call according to where the line belongs.
void Writer::newline() {
  out_.push_back('\n');
  out_.append(levels_.size() * static_cast<std::size_t>(opts_.indent), ' ');
}

// Writes the separator due before a value. levels_ holds a letter for each open container, 'a' or
// 'o' while empty and 'A' or 'O' once it has content. In [1,2], the 1 turns 'a' into 'A' without a
// comma, and the 2 finds 'A' and writes one. After a key nothing is due, as key() has already
// written the comma.
void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  char& top = levels_.back();
  if (top == 'A') out_.push_back(',');
  top = 'A';
  if (opts_.indent > 0) newline();
}

Writer& Writer::beginObject() {
  // Must run before the push, since the separator belongs to the enclosing level.
  beforeValue();
  out_.push_back('{');
  levels_.push_back('o');
  return *this;
}

// Needs a matching beginObject(), as it pops a level. The pop comes before newline() so that the
// brace lines up with the line that opened it; an empty object stays {} even when indenting.
Writer& Writer::endObject() {
  const bool nonEmpty = !levels_.empty() && (levels_.back() == 'O');
  levels_.pop_back();
  if (nonEmpty && opts_.indent > 0) newline();
  out_.push_back('}');
  return *this;
}

Writer& Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  levels_.push_back('a');
  return *this;
}

Writer& Writer::endArray() {
  const bool nonEmpty = !levels_.empty() && (levels_.back() == 'A');
  levels_.pop_back();
  if (nonEmpty && opts_.indent > 0) newline();
  out_.push_back(']');
  return *this;
}

// Needs an open object, because it reads the innermost level. Setting afterKey_ makes the next
// value follow the colon directly.
Writer& Writer::key(std::string_view k) {
  char& top = levels_.back();
  if (top == 'O') out_.push_back(',');
  top = 'O';
  if (opts_.indent > 0) newline();
  appendString(out_, k, opts_.escapeHtml);
  out_.push_back(':');
  if (opts_.indent > 0) out_.push_back(' ');
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  beforeValue();
  appendString(out_, s, opts_.escapeHtml);
  return *this;
}

Writer& Writer::integer(std::int64_t i) {
  beforeValue();
  out_ += std::to_string(i);
  return *this;
}

Writer& Writer::number(double d) {
  beforeValue();
  // JSON has no form for infinity or NaN. Writing null keeps the text well-formed, while ok_ makes
  // encode() return nullopt for the whole value.
  if (!std::isfinite(d)) {
    ok_ = false;
    out_ += "null";
    return *this;
  }
  out_ += formatDouble(d);
  return *this;
}

Writer& Writer::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

Writer& Writer::rawValue(std::string_view encoded) {
  beforeValue();
  // Copied unchanged, without escaping or re-indenting, so the caller must pass one complete JSON
  // value.
  out_.append(encoded);
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return null();
    case Value::value_t::boolean:
      return boolean(v.get<bool>());
    case Value::value_t::number_integer:
      return integer(v.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      // Written here rather than through integer(), whose int64 parameter would make values above
      // 9223372036854775807 negative.
      beforeValue();
      out_ += std::to_string(v.get<std::uint64_t>());
      return *this;
    case Value::value_t::number_float:
      return number(v.get<double>());
    case Value::value_t::string:
      return string(v.get_ref<const std::string&>());
    case Value::value_t::binary:
      // A number text goes out as its stored literal, so 1.50 is not reformatted; binary values of
      // other kinds become null.
      if (detail::holdsNumberText(v) || detail::hasSubtype(v, detail::kRawSubtype)) return rawValue(detail::binaryText(v));
      return null();
    case Value::value_t::array:
      beginArray();
      for (const auto& e : v.get_ref<const Array&>()) value(e);
      return endArray();
    case Value::value_t::object:
      beginObject();
      for (const auto& [k, e] : v.get_ref<const Object&>()) {
        key(k);
        value(e);
      }
      return endObject();
  }
  return null();
}

std::optional<std::string> encode(const Value& v, WriteOptions opts) {
  Writer w(opts);
  w.value(v);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

}  // namespace json
