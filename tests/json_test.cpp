/*
 * Checks how JSON text is written and read, through the free functions, the streaming writer and
 * the record reader. Write cases build a value, encode it and compare the exact text, so key
 * order, escapes and number forms are all pinned. Read cases cover two parsers with different
 * promises: the strict one accepts a whole text and turns numbers into doubles, while the reply
 * one stops after the first value and keeps the digits of each number as they were sent. The
 * remaining cases turn loose values into doubles, decode records by field name, and send a data
 * file through reading and writing.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// A failed encode becomes `<fail>`, which is not valid JSON, so it shows up as a mismatch in a
// text comparison and is refused if it is parsed again.
std::string enc(const json::Value& v, json::WriteOptions o = {}) { return json::encode(v, o).value_or("<fail>"); }

TEST(JsonWrite, MapsAreSortedAndCompact) {
  json::Value v = json::Value::object();
  v["zeta"] = 1;
  v["alpha"] = json::Value::array({true, nullptr, "x"});
  v["Beta"] = json::Value::object();
  // Keys sort by byte value, not alphabetically: 'B' (0x42) comes before 'a' (0x61), so "Beta"
  // leads although it was added last.
  EXPECT_EQ(enc(v), R"({"Beta":{},"alpha":[true,null,"x"],"zeta":1})");
}

// The writer emits fields in call order, so "b" stays ahead of "a" here, unlike the sorted keys of
// an object value.
TEST(JsonWrite, RecordsKeepFieldOrder) {
  json::Writer w;
  w.beginObject().key("b").integer(1).key("a").string("x").key("list").beginArray().endArray().endObject();
  EXPECT_EQ(w.str(), R"({"b":1,"a":"x","list":[]})");
}

TEST(JsonWrite, StringEscapes) {
  // `html` is the text expected with default options, `plain` the text with `escapeHtml` off.
  struct Case { std::string in; std::string html; std::string plain; };
  // U+2028 and U+2029 are escaped in both modes; only <, > and & depend on the option. Malformed
  // UTF-8 yields one U+FFFD (EF BF BD) per bad byte, not per sequence: the cut-off E4 B8 gives two
  // and ED A0 80 gives three.
  const Case cases[] = {
      {"<a&b>", R"("\u003ca\u0026b\u003e")", R"("<a&b>")"},
      {"line\u2028sep\u2029", R"("line\u2028sep\u2029")", R"("line\u2028sep\u2029")"},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
      {"\n\r\t\x01", R"("\n\r\t\u0001")", R"("\n\r\t\u0001")"},
      {"bad\xff\xfe!", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD!\"", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD!\""},
      {"中文", "\"中文\"", "\"中文\""},
      {"é\xE4\xB8", "\"é\xEF\xBF\xBD\xEF\xBF\xBD\"", "\"é\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut-off sequence
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enc(json::Value(c.in)), c.html) << c.in;
    EXPECT_EQ(enc(json::Value(c.in), {.escapeHtml = false}), c.plain) << c.in;
  }
}

TEST(JsonWrite, Numbers) {
  struct Case { double d; const char* text; };
  // Plain decimals are used from 1e-6 up to below 1e21. Past either end the exponent form takes
  // over, with at least two exponent digits: 1e-7 becomes 1e-07 and 1e21 becomes 1e+21.
  const Case cases[] = {
      {0, "0"},         {3, "3"},          {-5, "-5"},           {0.1, "0.1"},
      {42.25, "42.25"}, {1e-6, "0.000001"}, {1e-7, "1e-07"},      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},  {123456789.125, "123456789.125"},          {-0.000001, "-0.000001"},
      {1.5e300, "1.5e+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(enc(json::Value(c.d)), c.text) << c.d;
  // This is -(2^53 + 1), which a double cannot hold, so the text comes out right only if integers
  // are written without a detour through double.
  EXPECT_EQ(enc(json::Value(std::int64_t{-9007199254740993})), "-9007199254740993");
  // JSON has no form for NaN or infinity, so encoding reports failure. `json::encode` is called
  // directly because `enc` would turn that into text.
  EXPECT_FALSE(json::encode(json::Value(std::nan(""))).has_value());
  EXPECT_FALSE(json::encode(json::Value(std::numeric_limits<double>::infinity())).has_value());
}

TEST(JsonWrite, Indented) {
  json::Value v = json::Value::object();
  v["a"] = 1;
  v["m"] = json::Value::object();
  v["n"] = json::Value::object({{"k", "v"}});
  // An empty object stays `{}` on one line even when indenting; a filled one adds two spaces per
  // level.
  EXPECT_EQ(enc(v, {.indent = 2}), "{\n  \"a\": 1,\n  \"m\": {},\n  \"n\": {\n    \"k\": \"v\"\n  }\n}");
}

TEST(JsonRead, StrictValidatesWholeText) {
  EXPECT_TRUE(json::parseStrict(" {\"a\":1} ").value);
  // In order: no value, an unclosed object, text after the value, a trailing comma, single quotes,
  // a cut-off literal, a byte that is not UTF-8, and a number beyond the range of double.
  const char* bad[] = {"", "{", "{\"a\":1} x", "[1,]", "{'a':1}", "nul", "\"\xff\"", "1e400"};
  for (const char* b : bad) EXPECT_FALSE(json::parseStrict(b).value) << b;
  // Both texts are valid JSON, but `parseObject` also demands an object at the top.
  EXPECT_FALSE(json::parseObject("[1]"));
  EXPECT_FALSE(json::parseObject("null"));
}

TEST(JsonRead, NumbersBecomeDoubles) {
  // The last number is 2^64 - 1, which still fits an unsigned 64-bit integer, yet it too must come
  // back as a double, as must the whole numbers 1 and -3.
  auto v = json::parseStrict("[1, 2.5, -3, 18446744073709551615]").value;
  ASSERT_TRUE(v);
  for (const auto& e : *v) EXPECT_TRUE(e.is_number_float());
  EXPECT_EQ((*v)[0].get<double>(), 1.0);
}

TEST(JsonRead, DeepNestingIsRefused) {
  // The brackets are never closed, so the text is invalid anyway; the point is that both parsers
  // return an error at this depth instead of exhausting the stack.
  std::string deep(100000, '[');
  EXPECT_FALSE(json::parseStrict(deep).value);
  EXPECT_FALSE(json::parseReply(deep).value);
}

TEST(JsonReply, KeepsNumberTextAndReadsFirstValue) {
  auto r = json::parseReply(R"({"amount":12.50,"big":123456789012345678901234567890,"n":7} trailing <html>)");
  ASSERT_TRUE(r.value) << r.error;
  const auto& o = *r.value;
  EXPECT_TRUE(json::isNumberText(o["amount"]));
  // The trailing zero survives because the number is kept as text; a double would give 12.5.
  EXPECT_EQ(json::numberTextOf(o["amount"]), "12.50");
  // Number texts are written back without quotes and digit for digit, even at 30 digits, where a
  // double would lose precision.
  EXPECT_EQ(enc(o), R"({"amount":12.50,"big":123456789012345678901234567890,"n":7})");
  EXPECT_EQ(json::toFloatAny(o["amount"]), (std::pair<double, bool>{12.5, true}));
  // Text after the first value is tolerated, but the reply must begin with a value.
  EXPECT_FALSE(json::parseReply("").value);
  EXPECT_FALSE(json::parseReply("<html>").value);
}

TEST(JsonReply, NumberTextsWhetherOrNotTextFollows) {
  // A reply with text after its value takes another reading path than a clean one; both must
  // give the same value, literals included.
  const std::string doc = R"({"a":[12.50,1E+2,-3,1.0e-7],"s":"x\u00e9","t":true,"z":null})";
  const auto clean = json::parseReply(doc);
  const auto trailing = json::parseReply(doc + " <!-- more -->");
  ASSERT_TRUE(clean.value && trailing.value);
  EXPECT_EQ(*clean.value, *trailing.value);
  EXPECT_EQ(enc(*clean.value), R"({"a":[12.50,1E+2,-3,1.0e-7],"s":"xé","t":true,"z":null})");
  const auto strict = json::parseStrict(doc);
  // The three bytes EF BB BF are a UTF-8 byte order mark, which the strict parser skips.
  const auto bom = json::parseStrict("\xEF\xBB\xBF" + doc);
  ASSERT_TRUE(strict.value && bom.value);
  EXPECT_EQ(*strict.value, *bom.value);
  // The same document read strictly passes through double, so 12.50 turns into 12.5, 1E+2 into 100
  // and 1.0e-7 into 1e-07.
  EXPECT_EQ(enc(*strict.value), R"({"a":[12.5,100,-3,1e-07],"s":"xé","t":true,"z":null})");
  // Integers past 64 bits read as numbers too, on either path.
  const auto big = json::parseReply(R"({"n":18446744073709551616})");
  ASSERT_TRUE(big.value);
  EXPECT_EQ(enc(*big.value), R"({"n":18446744073709551616})");
}

TEST(JsonNumbers, ToFloatAny) {
  struct Case { json::Value v; double d; bool ok; };
  // Numbers, number texts and strings holding a decimal number convert, with outer spaces ignored.
  // Refused are "nan", "inf" and hex, which `strtod` would accept, a number too big for double,
  // and booleans, null and arrays.
  const Case cases[] = {
      {json::Value(3), 3, true},
      {json::Value(2.5), 2.5, true},
      {json::numberText("12.5"), 12.5, true},
      {json::numberText("1e400"), 0, false},
      {json::Value(" 12.5 "), 12.5, true},
      {json::Value("abc"), 0, false},
      {json::Value("nan"), 0, false},
      {json::Value("inf"), 0, false},
      {json::Value("0x10"), 0, false},
      {json::Value("-1.5e2"), -150, true},
      {json::Value(true), 0, false},
      {json::Value(nullptr), 0, false},
      {json::Value::array(), 0, false},
  };
  for (const auto& c : cases) {
    auto [d, ok] = json::toFloatAny(c.v);
    EXPECT_EQ(ok, c.ok) << enc(c.v);
    // The double is compared only on success, so this test fixes no value for a failed conversion.
    if (ok) {
      EXPECT_DOUBLE_EQ(d, c.d);
    }
  }
}

TEST(JsonRecord, CaseInsensitiveExactPreferredWrongTypeFails) {
  auto o = json::parseObject(R"({"SERVER":"tw","Status":"any","status":"online","count":3})", true);
  ASSERT_TRUE(o);
  std::string server, status;
  std::int64_t count = 0;
  json::RecordReader r(*o);
  // "server" finds "SERVER" because letter case is ignored, while "status" has an exact match, so
  // "online" wins over the "any" of "Status". Errors are collected along the chain and asked for
  // once through `ok()`.
  r.text("server", server).text("status", status).integer("count", count);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(server, "tw");
  EXPECT_EQ(status, "online");
  EXPECT_EQ(count, 3);

  auto bad = json::parseObject(R"({"count":"3"})", true);
  json::RecordReader r2(*bad);
  // A quoted "3" is not accepted as an integer, although `toFloatAny` does read numbers from
  // strings.
  r2.integer("count", count);
  EXPECT_FALSE(r2.ok());

  // A twin in another letter case is decoded too, so its wrong type fails the record.
  auto twin = json::parseObject(R"({"server":"tw","SERVER":1})", true);
  json::RecordReader r4(*twin);
  r4.text("server", server);
  EXPECT_FALSE(r4.ok());

  auto frac = json::parseObject(R"({"count":1.5})", true);
  json::RecordReader r3(*frac);
  // A fraction fails the record; it is not cut down to 1.
  r3.integer("count", count);
  EXPECT_FALSE(r3.ok());
}

TEST(JsonRoundTrip, BuiltinStatListReadsAndWrites) {
  std::ifstream in(std::string(ORRELIN_DATA_DIR) + "/builtin/stats_en.json", std::ios::binary);
  std::stringstream ss;
  // If the file cannot be opened the stream stays empty, and the strict parser refuses empty text,
  // so the assertion below catches it.
  ss << in.rdbuf();
  auto v = json::parseStrict(ss.str()).value;
  ASSERT_TRUE(v);
  auto again = json::parseStrict(enc(*v)).value;
  ASSERT_TRUE(again);
  // Values are compared, not bytes, since encoding sorts the keys and may respell numbers.
  EXPECT_EQ(*v, *again);
}

}  // namespace
