/*
 * Checks the currency record and the functions that convert and print amounts with it. Names come
 * from a pair of static-data documents, English and Chinese, and are tested first with the real
 * files and then with small hand-made ones full of malformed entries. Conversion looks up a
 * currency id in the record's rate table and returns a value with a success flag. Formatting is
 * tested apart from that, down to how binary doubles round, and works even without a record.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "prices/currency_rates.h"
#include "support/data_files.h"

namespace {

using json::Value;

// A static-data reply of the shared data folder, decoded as start-up decodes the cache file.
std::optional<json::Object> realStatic(const char* lang) {
  // The result is empty when the text is not a JSON object, the same state the later cases pass on
  // purpose as a missing document.
  return json::parseObject(testsupport::readTradeFile(std::string("static_") + lang + ".json"));
}

TEST(NewCurrencyRates, TakesTheNamesOfBothRealDocuments) {
  const auto rates = prices::NewCurrencyRates(realStatic("en"), realStatic("zh"));
  ASSERT_TRUE(rates);
  // The only rate in a new record is exalted to itself at 1.0; the documents supply names, not
  // rates.
  EXPECT_EQ(rates->ToExalted, (std::map<std::string, double>{{"exalted", 1.0}}));
  EXPECT_EQ(rates->NamesEn.at("divine"), "Divine Orb");
  EXPECT_EQ(rates->NamesZh.at("divine"), "神聖石");
  EXPECT_EQ(rates->NamesZh.at("exalted"), "崇高石");
  // Entries with the id "sep" are left out of both name maps.
  EXPECT_EQ(rates->NamesEn.count("sep"), 0u);
  EXPECT_EQ(rates->NamesZh.count("sep"), 0u);
  // A lower bound, not an exact count, so the data file can grow without breaking the test.
  EXPECT_GT(rates->NamesEn.size(), 400u);
}

TEST(NewCurrencyRates, NamesStayEmptyUnlessBothDocumentsAreGiven) {
  struct Case {
    const char* name;
    std::optional<json::Object> en, zh;
  };
  // Names are taken from both documents or not at all: even with the English one present, both
  // maps stay empty. The single exalted rate is there regardless.
  const Case cases[] = {
      {"only English", realStatic("en"), std::nullopt},
      {"only Chinese", std::nullopt, realStatic("zh")},
      {"neither", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rates = prices::NewCurrencyRates(c.en, c.zh);
    ASSERT_TRUE(rates);
    EXPECT_TRUE(rates->NamesEn.empty());
    EXPECT_TRUE(rates->NamesZh.empty());
    EXPECT_EQ(rates->ToExalted.size(), 1u);
  }
}

TEST(SetNames, SkipsMalformedPartsAndFollowsTheEnglishFile) {
  // Groups without a usable entry list, and entries without a non-empty string id, are skipped
  // without stopping the rest. An entry with a good id but a blank, absent or non-string text is
  // kept, with its id as the name: "badtext" maps to "badtext".
  const Value en = Value::parse(R"({"result": [
      "not a group",
      {"id": "NoEntries"},
      {"entries": "not a list"},
      {"entries": [
        {"id": "sep", "text": "Currency"},
        {"id": "", "text": "empty id"},
        {"id": 7, "text": "numeric id"},
        "not an entry",
        {"text": "no id"},
        {"id": "exalted", "text": "Exalted Orb", "image": "/x.png"},
        {"id": "blank", "text": ""},
        {"id": "notext"},
        {"id": "badtext", "text": 3},
        {"id": "zhblank", "text": "Blank in Chinese"},
        {"id": "enonly", "text": "English Only"}
      ]}]})");
  // The Chinese side covers a repeated id, where the later text wins, an empty text, an id unknown
  // to the English file, and a "sep" entry.
  const Value zh = Value::parse(R"({"result": [{"entries": [
        {"id": "exalted", "text": "first"},
        {"id": "exalted", "text": "崇高石"},
        {"id": "zhblank", "text": ""},
        {"id": "zhonly", "text": "只有中文"},
        {"id": "sep", "text": "通貨"}
      ]}]})");
  prices::CurrencyRates r;
  r.setNames(en, zh);
  EXPECT_EQ(r.NamesEn, (std::map<std::string, std::string>{{"exalted", "Exalted Orb"},
                                                           {"blank", "blank"},
                                                           {"notext", "notext"},
                                                           {"badtext", "badtext"},
                                                           {"zhblank", "Blank in Chinese"},
                                                           {"enonly", "English Only"}}));
  // Only ids the English file also has get in, so "zhonly" is dropped. An empty Chinese text is
  // stored as it is, with no fallback to the id, and "enonly" has no entry at all.
  EXPECT_EQ(r.NamesZh, (std::map<std::string, std::string>{{"exalted", "崇高石"}, {"zhblank", ""}}));

  prices::CurrencyRates none;
  // Documents of the wrong shape, here an object where the list belongs and an array at the top,
  // give no names and no error.
  none.setNames(Value::parse(R"({"result": {"entries": []}})"), Value::array());
  EXPECT_TRUE(none.NamesEn.empty());
  EXPECT_TRUE(none.NamesZh.empty());
}

TEST(Convert, OnlyNumericExaltedAmountsConvert) {
  prices::CurrencyRates r;
  r.ToExalted["exalted"] = 1.0;
  struct Case {
    const char* amount;  // JSON
    const char* currency;  // JSON; a listing's currency is absent unless it is a text
    bool ok;
    double value;
  };
  // With a rate of 1 the result equals the amount. Numeric strings work, with spaces around them
  // ignored. A currency without a rate fails, and ids are matched by exact letter case, so
  // "Exalted" is unknown. An amount of 0 succeeds with 0, so only the flag tells it from a
  // failure.
  const Case cases[] = {
      {"12", "\"exalted\"", true, 12},
      {"\"12\"", "\"exalted\"", true, 12},
      {"\" 2.5 \"", "\"exalted\"", true, 2.5},
      {"0", "\"exalted\"", true, 0},
      {"5", "\"divine\"", false, 0},
      {"null", "\"exalted\"", false, 0},
      {"\"abc\"", "\"exalted\"", false, 0},
      {"true", "\"exalted\"", false, 0},
      {"3", "null", false, 0},
      {"3", "1", false, 0},
      {"3", "\"Exalted\"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " in " + c.currency);
    const Value currency = Value::parse(c.currency);
    // A currency of null or 1 becomes an absent id, which `Convert` must refuse.
    const std::optional<std::string> id =
        currency.is_string() ? std::optional<std::string>(currency.get<std::string>()) : std::nullopt;
    const auto [v, ok] = prices::Convert(&r, Value::parse(c.amount), id);
    EXPECT_EQ(ok, c.ok);
    // Compared on failure too: the value must then be 0.
    EXPECT_EQ(v, c.value);
  }
  // Number texts, as trade replies hold them.
  const auto [v, ok] = prices::Convert(&r, json::numberText("7.25"), "exalted");
  EXPECT_TRUE(ok);
  EXPECT_EQ(v, 7.25);
  // A null record is allowed and means no conversion.
  EXPECT_FALSE(prices::Convert(nullptr, Value(12), "exalted").second);
}

TEST(FmtAmount, RoundsTheExactDecimalValueTiesToEven) {
  struct Case {
    double x;
    const char* text;
  };
  // Large values such as 150.4 get no decimals, 42.25 gets one and 0.125 gets two; trailing zeros
  // then go, so 12.96 rounds to 13.0 and prints 13, while 1000 keeps its zeros. Exact ties go to
  // the even digit: 250.5 gives 250 but 251.5 gives 252. Negative values do not follow their size:
  // -250.5 keeps its decimal.
  const Case cases[] = {
      {150.4, "150"}, {100, "100"}, {1000, "1000"}, {250.5, "250"}, {251.5, "252"},
      {99.96, "100"}, {42.0, "42"}, {42.25, "42.2"}, {42.35, "42.4"},  // 42.35 is above the tie
      {12.96, "13"}, {10, "10"}, {10.05, "10.1"},                       // 10.05 is 10.050000000000000711
      {9.999, "10"}, {2.50, "2.5"}, {0.5, "0.5"}, {0.004, "0"}, {0, "0"},
      {0.125, "0.12"}, {0.375, "0.38"}, {2.675, "2.67"},  // 2.675 is 2.67499999999999982236431605997495353221893310546875
      {1.005, "1"},                                        // 1.00499999999999989...
      {0.015, "0.01"}, {0.25, "0.25"}, {-1.5, "-1.5"}, {-250.5, "-250.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(prices::fmtAmount(c.x), c.text);
  }
}

TEST(FormatExalted, AppendsTheChineseNameWithOrWithoutARecord) {
  prices::CurrencyRates r;
  // The record here has no names loaded, so the Chinese name cannot come from its `NamesZh`; a
  // null record gives the same text.
  EXPECT_EQ(prices::formatExalted(&r, 250.5), "250 崇高石");
  EXPECT_EQ(prices::formatExalted(nullptr, 0.25), "0.25 崇高石");
  EXPECT_EQ(prices::formatExalted(nullptr, 250.5), prices::formatExalted(&r, 250.5));
}

TEST(CurrencyNamesZh, HoldsTheTenCommonCurrencies) {
  const auto& names = prices::currencyNamesZh();
  // The size is fixed on purpose: adding or removing a currency in the table means changing this
  // number.
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(names.at("divine"), "神聖石");
  EXPECT_EQ(names.at("mirror"), "卡蘭德的魔鏡");
}

}  // namespace
