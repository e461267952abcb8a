// The JSON conventions of the program, as a thin layer over nlohmann/json.
//
// Values: json::Value is nlohmann::json, whose objects are std::map, so a map is always written
// with its keys in ascending byte order. Records (ParsedItem, ModRow, Config, ...) are written
// in field order with json::Writer, or embedded into a map as a pre-encoded json::raw fragment.
//
// Writing: compact; "<", ">", "&" as \u003c \u003e \u0026 unless escapeHtml is off; U+2028 and
// U+2029 escaped; invalid UTF-8 written as U+FFFD; integers without a point; doubles in the
// shortest form that reads back, plain decimal from 1e-6 up to 1e21, exponent form outside
// (1e+21, 1e-07); a non-finite double is never written as a number (the encode fails).
//
// Reading files and request bodies (parseStrict): the whole text must be one valid JSON value;
// numbers become doubles (or, on request, number texts). Reading trade-site replies
// (parseReply): one value from the start of the body, the rest ignored, every number kept as its
// literal text (a number text) so that no digit is lost and a cache file writes it back as it came.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::json;
using Object = Value::object_t;
using Array = Value::array_t;

// A number kept as its literal text (e.g. "12.50"), written back verbatim.
Value numberText(std::string_view literal);
bool isNumberText(const Value& v);
std::string_view numberTextOf(const Value& v);  // the literal; empty when v is no number text

// A pre-encoded JSON fragment (a record written in field order), written verbatim inside a map.
Value raw(std::string encoded);
bool isRaw(const Value& v);

// True for numbers of every representation: integer, double, number text.
bool isNumber(const Value& v);

// The number a decoded value holds: integers, doubles, number texts (read completely, not
// trimmed) and texts (trimmed of white space, then read completely); the flag is clear for
// anything else, and for a text that is no finite decimal number.
std::pair<double, bool> toFloatAny(const Value& v);

// Reads a decimal floating-point number (optional sign, digits with optional fraction, optional
// exponent) that spans the whole text; nullopt otherwise, and for a value out of a double's range.
std::optional<double> parseDouble(std::string_view s);

struct WriteOptions {
  bool escapeHtml = true;  // "<", ">", "&" as \u003c, \u003e, \u0026
  int indent = 0;          // spaces per level; 0 is compact
};

// Streaming writer. Commas and colons are placed by the writer; keys are written in call order,
// so a record is written field by field. ok() turns false when a non-finite double was given.
class Writer {
 public:
  explicit Writer(WriteOptions opts = {});

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& integer(std::int64_t i);
  Writer& number(double d);
  Writer& boolean(bool b);
  Writer& null();
  Writer& value(const Value& v);
  Writer& rawValue(std::string_view encoded);  // a fragment that is already JSON text

  // Helpers for optional record fields written as null when absent.
  Writer& optInteger(const std::optional<std::int64_t>& i) { return i ? integer(*i) : null(); }
  Writer& optNumber(const std::optional<double>& d) { return d ? number(*d) : null(); }

  bool ok() const { return ok_; }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void newline();
  WriteOptions opts_;
  std::string out_;
  std::string levels_;  // 'o' or 'a' per open container, upper case once it holds a member
  bool afterKey_ = false;
  bool ok_ = true;
};

// Encodes v; nullopt when it holds a non-finite double.
std::optional<std::string> encode(const Value& v, WriteOptions opts = {});

// Appends s as a JSON string literal (with quotes).
void appendString(std::string& out, std::string_view s, bool escapeHtml = true);

// The shortest text of d that reads back as d; plain decimal for 1e-6 <= |d| < 1e21 (and 0).
// d must be finite.
std::string formatDouble(double d);

struct ParseResult {
  std::optional<Value> value;
  std::string error;  // the decoder's description when value is empty
};

// Strict reading: the whole text is one JSON value (surrounding white space allowed).
ParseResult parseStrict(std::string_view text, bool keepNumberText = false);

// Strict reading of an object; nullopt for invalid JSON, a top-level value that is not an object
// and a top-level null.
std::optional<Object> parseObject(std::string_view text, bool keepNumberText = false);

// Trade-site replies: the first complete JSON value from the start of the body; numbers as number
// texts. An empty body is an error.
ParseResult parseReply(std::string_view body);

// Decoding a record from an object: member names match field keys without regard to (ASCII)
// case, an exact match preferred; unknown members are ignored; a wrongly typed member fails the
// whole decode (ok() turns false), also one that differs from the taken member only in case. A
// null member leaves the field unchanged, as an absent one.
class RecordReader {
 public:
  explicit RecordReader(const Object& obj) : obj_(obj) {}

  const Value* find(std::string_view key) const;

  RecordReader& text(std::string_view key, std::string& out);
  RecordReader& boolean(std::string_view key, bool& out);
  RecordReader& integer(std::string_view key, std::int64_t& out);  // integral, in range
  // A map of texts: null sets `present` false and leaves out empty; an object of texts fills out.
  RecordReader& textMap(std::string_view key, std::map<std::string, std::string>& out, bool& present);

  bool ok() const { return ok_; }

 private:
  template <class Convert>
  const Value* typed(std::string_view key, Convert convert);

  const Object& obj_;
  bool ok_ = true;
};

}  // namespace json
