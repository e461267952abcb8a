/*
 * Reads JSON text into Value trees, writes trees back as text, and fills record fields from a
 * decoded object. Reading goes through runParse: a simdjson attempt when that library is built in,
 * and, without it or when it refuses, nlohmann's SAX parser feeding DomBuilder. Numbers come out
 * as doubles or as tagged binary values holding their text; toFloatAny and asInteger accept both
 * forms. Writer keeps one letter per open container to place commas and indentation, and encode
 * runs a whole tree through it. RecordReader gathers type errors in one flag, so callers chain
 * field calls and then test ok().
 */
#include "json/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#if ORRELIN_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include "text/utf8.h"

namespace json {

namespace {

// Binary values with these subtypes carry our two extra kinds; nothing else in the program makes
// binary values, and nlohmann's own dump is never used for output.
constexpr std::uint64_t kNumberTextSubtype = 0x4E;  // 'N'
constexpr std::uint64_t kRawSubtype = 0x52;         // 'R'

bool hasSubtype(const Value& v, std::uint64_t sub) {
  // is_binary must come first, since get_binary throws on a value of another kind.
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == sub;
}

// The view borrows the bytes held by v, so it is valid only while v lives and is not changed.
// Callers check the subtype first, because get_binary throws when v is not binary.
std::string_view binaryText(const Value& v) {
  const auto& b = v.get_binary();
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

Value makeBinary(std::string_view s, std::uint64_t sub) {
  Value::binary_t::container_type bytes(s.begin(), s.end());
  return Value::binary(std::move(bytes), sub);
}

constexpr int kMaxDepth = 1000;

// Builds a Value from nlohmann's SAX events: numbers as doubles or as number texts, and a depth
// limit so that hostile input cannot exhaust the stack of any later recursive walk.
class DomBuilder {
 public:
  // An event method returns true to go on; false makes sax_parse stop and return false, and
  // runParse then reports error_.
  explicit DomBuilder(bool keepNumberText) : keepText_(keepNumberText) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(std::int64_t i) {
    // nlohmann sends negative integers here and the others to number_unsigned. As a double, an
    // integer beyond 2^53 in magnitude can lose its last digit: -9007199254740993 becomes
    // -9007199254740992. Number texts avoid this.
    return keepText_ ? put(numberText(std::to_string(i))) : put(Value(static_cast<double>(i)));
  }
  bool number_unsigned(std::uint64_t u) {
    return keepText_ ? put(numberText(std::to_string(u))) : put(Value(static_cast<double>(u)));
  }
  bool number_float(double d, const std::string& literal) {
    // The literal is stored rather than d, so 12.50 keeps its final zero.
    if (keepText_) return put(numberText(literal));
    if (!std::isfinite(d)) {
      error_ = "number out of range: " + literal;
      return false;
    }
    return put(Value(d));
  }
  bool string(std::string& s) { return put(Value(std::move(s))); }
  // Only nlohmann's binary formats raise this event; JSON text has no such value.
  bool binary(Value::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(std::string& k) {
    // One pending key is enough: its value is the next event, and place uses the key before a
    // nested object can overwrite it.
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The first message is kept, so a reason set earlier by the builder is not replaced by a more
    // general one.
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  Value root;
  std::string error_;

 private:
  // Moves v into the innermost open container, or into root when none is open, and returns where
  // it now lives so that open can push that address.
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      done_ = true;
      return &root;
    }
    Value& top = *stack_.back();
    if (top.is_object()) {
      // A repeated key finds the existing slot and overwrites it, so the last of several
      // duplicates wins. fromDom and fromOnDemand use the same indexing and agree with this.
      auto& slot = top.get_ref<Object&>()[key_];
      slot = std::move(v);
      return &slot;
    }
    auto& arr = top.get_ref<Array&>();
    // Growing the array may move its elements, but no pointer on stack_ refers to them: an array
    // grows only while it is the innermost open container, when its earlier children are already
    // closed.
    arr.push_back(std::move(v));
    return &arr.back();
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value v) {
    // The check comes before the push: with 1000 containers open, the next one is refused. Scalars
    // do not count towards the depth.
    if (static_cast<int>(stack_.size()) >= kMaxDepth) {
      error_ = "nesting too deep";
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  bool keepText_;
  bool done_ = false;
  std::string key_;
  std::vector<Value*> stack_;
};

#if ORRELIN_HAVE_SIMDJSON
// The fast path: simdjson validates the whole text (RFC 8259, UTF-8) several times faster than
// nlohmann's lexer, and the Value is built from its result. Any text simdjson refuses (trailing
// text after a reply, a byte-order mark, integers beyond 64 bits, too deep nesting) goes to the
// nlohmann path below, whose verdict is final; so both paths accept the same texts.
bool fromDom(simdjson::dom::element e, Value& out) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::ARRAY: {
      out = Value::array();
      auto& arr = out.get_ref<Array&>();
      simdjson::dom::array a;
      // simdjson's get returns an error code that is non-zero on failure, so a true condition here
      // means refusal.
      if (e.get_array().get(a)) return false;
      for (simdjson::dom::element child : a) {
        // The child is built in place. The reference to arr.back() stays good during the
        // recursion, because this array grows again only after the call returns.
        arr.emplace_back();
        if (!fromDom(child, arr.back())) return false;
      }
      return true;
    }
    case T::OBJECT: {
      out = Value::object();
      auto& obj = out.get_ref<Object&>();
      simdjson::dom::object o;
      if (e.get_object().get(o)) return false;
      for (simdjson::dom::key_value_pair kv : o) {
        if (!fromDom(kv.value, obj[std::string(kv.key)])) return false;
      }
      return true;
    }
    case T::INT64: out = static_cast<double>(e.get_int64().value_unsafe()); return true;
    case T::UINT64: out = static_cast<double>(e.get_uint64().value_unsafe()); return true;
    case T::DOUBLE: {
      const double d = e.get_double().value_unsafe();
      if (!std::isfinite(d)) return false;
      out = d;
      return true;
    }
    case T::STRING: out = std::string(e.get_string().value_unsafe()); return true;
    case T::BOOL: out = e.get_bool().value_unsafe(); return true;
    case T::NULL_VALUE: out = nullptr; return true;
  }
  return false;
}

// Replies keep each number's literal text, which the DOM does not carry: once the DOM pass has
// validated the text, the on-demand parser walks it again and hands out the raw number tokens.
bool fromOnDemand(simdjson::ondemand::value v, Value& out) {
  using T = simdjson::ondemand::json_type;
  T t;
  // Asking for the type does not consume the value, so the matching getter below can still read
  // it.
  if (v.type().get(t)) return false;
  switch (t) {
    case T::array: {
      out = Value::array();
      auto& arr = out.get_ref<Array&>();
      simdjson::ondemand::array a;
      if (v.get_array().get(a)) return false;
      for (auto child : a) {
        simdjson::ondemand::value cv;
        if (child.get(cv)) return false;
        arr.emplace_back();
        if (!fromOnDemand(cv, arr.back())) return false;
      }
      return true;
    }
    case T::object: {
      out = Value::object();
      auto& obj = out.get_ref<Object&>();
      simdjson::ondemand::object o;
      if (v.get_object().get(o)) return false;
      for (auto field : o) {
        std::string_view k;
        // The on-demand parser moves forward only, so the key has to be read before the field's
        // value. The view points into the parser's own buffer, hence the copy into a std::string
        // when the slot is made.
        if (field.unescaped_key().get(k)) return false;
        simdjson::ondemand::value fv;
        if (field.value().get(fv)) return false;
        if (!fromOnDemand(fv, obj[std::string(k)])) return false;
      }
      return true;
    }
    case T::number: {
      // The raw token can run on through white space up to the next token: in "12.50 ," it is
      // "12.50 " with the blank. The loop strips this, since the literal is later written verbatim
      // and read by parsers that allow no trailing blank.
      std::string_view raw = v.raw_json_token();
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t')) {
        raw.remove_suffix(1);
      }
      out = numberText(raw);
      return true;
    }
    case T::string: {
      std::string_view sv;
      if (v.get_string().get(sv)) return false;
      out = std::string(sv);
      return true;
    }
    case T::boolean: {
      bool b;
      if (v.get_bool().get(b)) return false;
      out = b;
      return true;
    }
    case T::null:
      out = nullptr;
      return true;
  }
  return false;
}

// Tries the whole text with the DOM parser first, then builds the Value from that DOM or, for
// number texts, from a second on-demand walk. A nullopt means only that this path declined; it
// carries no error message.
std::optional<Value> fastParse(std::string_view text, bool keepNumberText) {
  // One parser per thread, so its buffers are reused between calls without locking. The DOM
  // elements point into these buffers and become stale at the next parse on the same thread, which
  // is why out owns copies of everything.
  thread_local simdjson::dom::parser domParser = [] {
    simdjson::dom::parser p;
    if (p.allocate(64 * 1024, kMaxDepth) != simdjson::SUCCESS) return simdjson::dom::parser();
    return p;
  }();
  // simdjson reads in blocks past the end of the text, so it needs a copy with padding. Both
  // parsers share this copy, and it must outlive the on-demand document.
  const simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (domParser.parse(padded).get(root)) return std::nullopt;
  Value out;
  if (!keepNumberText) {
    if (!fromDom(root, out)) return std::nullopt;
    return out;
  }
  // Scalars at the top level are left to the slow path; replies are objects.
  if (!root.is_object() && !root.is_array()) return std::nullopt;
  thread_local simdjson::ondemand::parser odParser;
  simdjson::ondemand::document doc;
  if (odParser.iterate(padded).get(doc)) return std::nullopt;
  simdjson::ondemand::value v;
  if (doc.get_value().get(v)) return std::nullopt;
  if (!fromOnDemand(v, out)) return std::nullopt;
  return out;
}

#endif  // ORRELIN_HAVE_SIMDJSON

ParseResult runParse(std::string_view text, bool keepNumberText, bool strict) {
#if ORRELIN_HAVE_SIMDJSON
  // A refusal is not yet an error. A reply such as {"a":1} followed by other text is refused here,
  // then accepted below because parseReply passes strict as false.
  if (auto fast = fastParse(text, keepNumberText)) {
    ParseResult r;
    r.value = std::move(*fast);
    return r;
  }
#endif
  ParseResult r;
  DomBuilder b(keepNumberText);
  bool ok = false;
  try {
    // With strict set, nlohmann also requires the end of the input after the value; without it,
    // parsing stops once the value is complete.
    ok = Value::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, strict);
  } catch (const std::exception& ex) {
    ok = false;
    if (b.error_.empty()) b.error_ = ex.what();
  }
  if (!ok) {
    // Partly built content stays in b.root and is dropped; value remains empty on failure.
    r.error = b.error_.empty() ? "invalid JSON" : b.error_;
    return r;
  }
  r.value = std::move(b.root);
  return r;
}

const char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned cp) {
  out += "\\u";
  out.push_back(kHex[(cp >> 12) & 0xF]);
  out.push_back(kHex[(cp >> 8) & 0xF]);
  out.push_back(kHex[(cp >> 4) & 0xF]);
  out.push_back(kHex[cp & 0xF]);
}

}  // namespace

Value numberText(std::string_view literal) { return makeBinary(literal, kNumberTextSubtype); }
bool isNumberText(const Value& v) { return hasSubtype(v, kNumberTextSubtype); }
// The returned view borrows from v, so it must not be kept longer than v.
std::string_view numberTextOf(const Value& v) { return isNumberText(v) ? binaryText(v) : std::string_view(); }

// The fragment is not checked here; the caller must supply one complete JSON value, as Writer
// copies it unchanged into the output.
Value raw(std::string encoded) { return makeBinary(encoded, kRawSubtype); }
bool isRaw(const Value& v) { return hasSubtype(v, kRawSubtype); }

bool isNumber(const Value& v) { return v.is_number() || isNumberText(v); }

// Checks the grammar by hand, then lets from_chars convert. For "-1.5e3" the number starts at
// index 1, two digits are counted, from_chars reads 1500 and the sign is applied last, giving
// -1500.
std::optional<double> parseDouble(std::string_view s) {
  // Validate the shape first: std::from_chars would also take "inf", "nan" and hex forms.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t numStart = i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits are counted on both sides of the point together, so "5." and ".5" pass while "." and a
  // lone sign fail.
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
  // from_chars does not take a leading "+", so conversion starts after either sign.
  const char* first = s.data() + numStart;
  const char* last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
  // A value such as 1e400 has the right shape but is reported as out of range, and so yields
  // nullopt.
  if (ec != std::errc() || ptr != last || !std::isfinite(d)) return std::nullopt;
  if (numStart == 1 && s[0] == '-') d = -d;
  return d;
}

std::pair<double, bool> toFloatAny(const Value& v) {
  // nlohmann's is_number_integer is also true for unsigned values, so the signedness is chosen
  // inside; reading a large unsigned value as int64 would turn it negative.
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
    // Only ordinary strings are trimmed: " 12 " gives 12 here, while a number text has to match as
    // it stands.
    if (auto d = parseDouble(text::trim(v.get_ref<const std::string&>()))) return {*d, true};
    return {0, false};
  }
  return {0, false};
}

std::string formatDouble(double d) {
  // 64 bytes are ample: the plain form is limited to magnitudes below 1e21 and at least 1e-6, and
  // the shortest exponent form is brief too. The error code is therefore not examined.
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
  // Copies the pending bytes from run up to upTo. It does not move run, so each caller sets run
  // past the byte or sequence it has replaced.
  auto flush = [&](std::size_t upTo) {
    out.append(s.data() + run, upTo - run);
  };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Control characters below 0x20, the quote and the backslash must be escaped in JSON; the
      // three HTML characters only on request.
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
        // Reached by the remaining control characters and by "<", ">" and "&".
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
    // Lead byte 0xE2 is left out because U+2028 and U+2029 begin with it and need escaping. 0xE0
    // and 0xED are left out because their second byte has a narrower range, against overlong forms
    // and surrogates. The decoder handles them all.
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
    // A valid sequence that needs no escape just stays in the current run.
    i += len;
  }
  flush(i);
  out.push_back('"');
}

Writer::Writer(WriteOptions opts) : opts_(opts) {}

void Writer::newline() {
  out_.push_back('\n');
  out_.append(levels_.size() * static_cast<std::size_t>(opts_.indent), ' ');
}

// Called before each value to place its separator. After a key there is nothing to add, since key
// has already written the comma and colon. In an array holding 1, 2 the first call turns 'a' into
// 'A' without a comma, and the second sees 'A' and writes one. At the top level no separator is
// written.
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
  // The separator belongs to the parent container, so this must run before the new level is
  // pushed.
  beforeValue();
  out_.push_back('{');
  levels_.push_back('o');
  return *this;
}

Writer& Writer::endObject() {
  const bool nonEmpty = !levels_.empty() && (levels_.back() == 'O');
  // Popping before newline indents the closing brace to the level of its parent. An object without
  // members skips the line break and stays {}.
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

Writer& Writer::key(std::string_view k) {
  // Needs an open object; the reference is to the innermost level. The value must follow directly,
  // as afterKey_ tells beforeValue to skip its comma.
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
  if (!std::isfinite(d)) {
    // The null keeps the text well formed, but the flag stays false for the rest of the writer's
    // life and makes encode return nullopt.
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
      // Written directly because integer takes an int64, which cannot hold the upper half of the
      // unsigned range.
      beforeValue();
      out_ += std::to_string(v.get<std::uint64_t>());
      return *this;
    case Value::value_t::number_float:
      return number(v.get<double>());
    case Value::value_t::string:
      return string(v.get_ref<const std::string&>());
    case Value::value_t::binary:
      // Number texts and raw fragments go out byte for byte, without quotes. Binary data under
      // another subtype has no JSON form and becomes null.
      if (isNumberText(v) || isRaw(v)) return rawValue(binaryText(v));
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
  // The text is discarded as a whole if any nested number was not finite.
  if (!w.ok()) return std::nullopt;
  return w.take();
}

ParseResult parseStrict(std::string_view text, bool keepNumberText) {
  return runParse(text, keepNumberText, true);
}

std::optional<Object> parseObject(std::string_view text, bool keepNumberText) {
  auto r = parseStrict(text, keepNumberText);
  // A parsed null is a present value of null type, so both tests are needed: one for failed
  // parsing, one for the kind.
  if (!r.value || !r.value->is_object()) return std::nullopt;
  return std::move(r.value->get_ref<Object&>());
}

ParseResult parseReply(std::string_view body) {
  // A blank body gets its own message instead of the parser's general syntax error.
  if (text::trimLeft(body).empty()) {
    ParseResult r;
    r.error = "empty reply body";
    return r;
  }
  return runParse(body, true, false);
}

namespace {
// Folds only A to Z; other bytes, including those of UTF-8 text, must be equal. This allows the
// length test to reject early.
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
  // from_chars stops at the first character that is no digit, so for "12.0" or "1e3" ptr falls
  // short of the end and the result is nullopt. Overflow of int64 is reported through ec.
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  if (ec != std::errc() || ptr != lit.data() + lit.size()) return std::nullopt;
  return v;
}
}  // namespace

const Value* RecordReader::find(std::string_view key) const {
  auto it = obj_.find(std::string(key));
  if (it != obj_.end()) return &it->second;
  // Without an exact match the map's byte order decides: for key "level", a member "LEVEL" is
  // taken before "Level", since upper case sorts first. The pointer refers into the caller's
  // object.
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
    // The upper bound is exclusive because 2^63 is exactly a double but one too large for int64,
    // and the largest int64 would itself round up to 2^63 as a double. NaN fails the trunc
    // comparison, and the range test rejects infinities before the cast.
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

// A null entry becomes an empty text; an entry of any other non-text kind rejects the whole map.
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
    // Nulls pass for each field type. Once cleared, ok_ is not set again, so later calls in the
    // chain leave their outputs alone, while fields filled earlier keep their new values.
    if (!v.is_null() && equalFoldAscii(k, key) && !convert(v)) ok_ = false;
  }
  return find(key);
}

RecordReader& RecordReader::text(std::string_view key, std::string& out) {
  const Value* v = typed(key, asText);
  // Dereferencing the conversion is sound because typed has already run it on each non-null match,
  // including the one find returned. An exact member that is null still wins: with "name" null and
  // "Name" set, the field named "name" keeps its old content.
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
  // Unlike the other fields, a null here resets the output. An absent member or an earlier failure
  // leaves both out and present as they were.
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
