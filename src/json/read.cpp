// Strict reading of files and request bodies, and reading trade-site replies, through nlohmann's
// SAX parser; simdjson (read_simdjson.cpp) reads first where the build has it.
#include <cmath>
#include <vector>

#include "json/internal.h"
#include "json/json.h"
#include "text/utf8.h"

namespace json {

namespace {

using detail::kMaxDepth;

// Builds a Value from nlohmann's SAX events: numbers as doubles or as number texts, and a depth
// limit so that hostile input cannot exhaust the stack of any later recursive walk.
class DomBuilder {
 public:
  // keepNumberText settles how each number is stored: as a number text, or as a double, where
  // integers beyond 2^53 may round. For example, 9007199254740993 becomes 9007199254740992.
  explicit DomBuilder(bool keepNumberText) : keepText_(keepNumberText) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(std::int64_t i) {
    return keepText_ ? put(detail::makeNumberText(std::to_string(i))) : put(Value(static_cast<double>(i)));
  }
  bool number_unsigned(std::uint64_t u) {
    return keepText_ ? put(detail::makeNumberText(std::to_string(u))) : put(Value(static_cast<double>(u)));
  }
  bool number_float(double d, const std::string& literal) {
    // The literal is stored rather than d, so 1.50 keeps its trailing zero.
    if (keepText_) return put(detail::makeNumberText(literal));
    if (!std::isfinite(d)) {
      error_ = "number out of range: " + literal;
      return false;
    }
    return put(Value(d));
  }
  bool string(std::string& s) { return put(Value(std::move(s))); }
  bool binary(Value::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(std::string& k) {
    // The name waits here until the member's value arrives and place() uses it. A nested object
    // may overwrite it, because the outer member's slot exists by then.
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  Value root;
  std::string error_;

 private:
  // Puts v at the root, under key_ in the open object, or at the end of the open array, and
  // returns its final address. The pointers in stack_ stay valid because just the innermost
  // container grows: an array cannot reallocate while one of its elements is still open.
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      done_ = true;
      return &root;
    }
    Value& top = *stack_.back();
    if (top.is_object()) {
      auto& slot = top.get_ref<Object&>()[key_];
      // A repeated key overwrites the earlier value, so {"a":1,"a":2} yields 2.
      slot = std::move(v);
      return &slot;
    }
    auto& arr = top.get_ref<Array&>();
    arr.push_back(std::move(v));
    return &arr.back();
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value v) {
    // Tested before the container is placed: with kMaxDepth containers open, the next one ends the
    // parse.
    if (static_cast<int>(stack_.size()) >= kMaxDepth) {
      error_ = "nesting too deep";
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    // The finished container already sits in its parent, so dropping the pointer is enough.
    stack_.pop_back();
    return true;
  }

  bool keepText_;
  bool done_ = false;
  std::string key_;
  std::vector<Value*> stack_;
};

ParseResult runParse(std::string_view text, bool keepNumberText, bool strict) {
#if ORRELIN_HAVE_SIMDJSON
  if (auto fast = detail::fastParse(text, keepNumberText)) {
    ParseResult r;
    r.value = std::move(*fast);
    return r;
  }
#endif
  ParseResult r;
  DomBuilder b(keepNumberText);
  bool ok = false;
  // An exception thrown during the parse becomes an error result instead of reaching the caller.
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, strict);
  } catch (const std::exception& ex) {
    ok = false;
    if (b.error_.empty()) b.error_ = ex.what();
  }
  if (!ok) {
    r.error = b.error_.empty() ? "invalid JSON" : b.error_;
    return r;
  }
  r.value = std::move(b.root);
  return r;
}

}  // namespace

ParseResult parseStrict(std::string_view text, bool keepNumberText) {
  return runParse(text, keepNumberText, true);
}

// Drops the error message: malformed text and a well-formed array or scalar both give nullopt.
std::optional<Object> parseObject(std::string_view text, bool keepNumberText) {
  auto r = parseStrict(text, keepNumberText);
  if (!r.value || !r.value->is_object()) return std::nullopt;
  return std::move(r.value->get_ref<Object&>());
}

ParseResult parseReply(std::string_view body) {
  if (text::trimLeft(body).empty()) {
    ParseResult r;
    r.error = "empty reply body";
    return r;
  }
  // Number texts are kept, and text after the first complete value is tolerated because strict is
  // false.
  return runParse(body, true, false);
}

}  // namespace json
