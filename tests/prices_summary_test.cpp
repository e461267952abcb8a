/*
 * Checks the median and the price summary when no market rates are passed, so that exalted prices
 * alone convert. Most tests write listings as JSON, turn them into Price values, summarize them
 * and compare the whole encoded reply as text, which also pins the order of its members and the
 * absence of those that do not apply. Between them they cover the three outcomes: nothing usable,
 * figures in exalted, and figures for one chosen currency.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prices/summary.h"

namespace {

using json::Value;

// The prices of listings written as JSON: "amount" as it stands (null when missing), "currency"
// when it is a text.
std::vector<prices::Price> listings(const char* text) {
  std::vector<prices::Price> out;
  for (const Value& v : Value::parse(text)) {
    // The entry is added before the object check, so a 3 or a null in the list still counts as a
    // listing, one with neither amount nor currency.
    prices::Price& p = out.emplace_back();
    if (!v.is_object()) continue;
    // The amount keeps its JSON type, so a number written as text reaches SummarizePrices as text.
    p.Amount = v.value("amount", Value());
    if (auto it = v.find("currency"); it != v.end() && it->is_string()) p.Currency = it->get<std::string>();
  }
  return out;
}

// Without a rate for divine or chaos, such listings either stay out of the exalted figures or form
// a group of their own currency.
prices::CurrencyRates tableAsMade() {
  prices::CurrencyRates r;
  r.ToExalted["exalted"] = 1.0;
  return r;
}

std::string encoded(const prices::PriceSummary& s) {
  // The fallback is not JSON, so a failed encoding cannot equal an expected reply.
  return prices::encodePriceSummary(s).value_or("<not encodable>");
}

TEST(Median, OddAndEvenCountsOnASortedCopy) {
  const std::vector<double> odd = {5, 1, 3};
  EXPECT_EQ(prices::median(odd), 3);
  // The caller's vector must keep its order, although the median needs sorted values.
  EXPECT_EQ(odd, (std::vector<double>{5, 1, 3}));
  EXPECT_EQ(prices::median({5, 1, 3, 2}), 2.5);
  EXPECT_EQ(prices::median({7}), 7);
}

TEST(SummarizePrices, NothingPricedStaysInModeNone) {
  const auto rates = tableAsMade();
  // In the last case chaos is chosen for its two listings but has no number to show; the one
  // divine listing with a number does not step in for it.
  const char* cases[] = {
      "[]",
      R"([{"amount": null, "currency": "exalted"}, {"currency": "divine"}, 3, null])",
      // a chosen group without one numeric amount (malformed reply)
      R"([{"amount": "abc", "currency": "chaos"}, {"amount": "x", "currency": "chaos"}, {"amount": 2, "currency": "divine"}])",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const auto l = listings(c);
    const prices::PriceSummary s = prices::SummarizePrices(l, 42, &rates);
    // The count is the length of the whole list, here 0, 4 and 3, while the total is the 42 passed
    // in.
    EXPECT_EQ(encoded(s), R"({"count":)" + std::to_string(l.size()) +
                              R"(,"currency":null,"median":null,"median_text":"—","min":null,)"
                              R"("min_text":"—","mode":"none","total":42})");
  }
}

TEST(SummarizePrices, ExaltedModeCountsTheConvertibleListings) {
  const auto rates = tableAsMade();
  const prices::PriceSummary s = prices::SummarizePrices(listings(R"([
      {"amount": 2, "currency": "exalted"}, {"amount": 3, "currency": "divine"},
      {"amount": 1, "currency": "exalted"}, {"amount": "4", "currency": "exalted"},
      {"amount": null, "currency": "exalted"}])"),
                                          120, &rates);
  // The figures come from 2, 1 and the text "4": sorted 1, 2, 4, so the median is 2. The note
  // counts only the divine listing; the exalted one without an amount appears in the count of 5
  // and nowhere else.
  EXPECT_EQ(encoded(s), R"({"converted":3,"count":5,"currency":"exalted","median":2,)"
                        R"("median_text":"2 崇高石","min":1,"min_text":"1 崇高石","mode":"exalted",)"
                        R"("note":"（1 筆使用無法換算的通貨，未列入統計）","total":120})");

  const prices::PriceSummary even = prices::SummarizePrices(
      listings(R"([{"amount": 5, "currency": "exalted"}, {"amount": 1, "currency": "exalted"},
                   {"amount": 3, "currency": "exalted"}, {"amount": 2, "currency": "exalted"}])"),
      4, &rates);
  EXPECT_EQ(even.Median, 2.5);
  EXPECT_EQ(even.MedianText, "2.5 崇高石");
  EXPECT_FALSE(even.Note);
}

TEST(SummarizePrices, SameCurrencyModeChoosesTheCommonestFirstSeenCurrency) {
  auto withNames = tableAsMade();
  withNames.NamesEn = {{"divine", "Divine Orb"}, {"ancient", "Ancient Orb"}};
  withNames.NamesZh = {{"chaos", "混沌石（檔案）"}};
  // An empty record still gives built-in names, such as 神聖石 for divine, whereas a null pointer in
  // the cases below leaves the bare id.
  const auto builtinOnly = tableAsMade();

  struct Case {
    const char* name;
    const prices::CurrencyRates* rates;
    const char* listings;
    const char* summary;
  };
  // In the first case divine and chaos have two listings each and divine came first, so 4 and 3
  // give a median of 3.5. The count covers the whole list, and the note gives the group's size
  // only when other listings were left out. Having no currency forms a group too, which wins by
  // two to one and leaves a space after the number. With a null record even exalted does not
  // convert. Texts shorten large figures: 100.5 reads 100, while the numeric fields keep it.
  const Case cases[] = {
      {"tie goes to the first seen, built-in Chinese name", &builtinOnly,
       R"([{"amount": 4, "currency": "divine"}, {"amount": 2, "currency": "chaos"},
           {"amount": 3, "currency": "divine"}, {"amount": 1, "currency": "chaos"}])",
       R"({"count":4,"currency":"divine","median":3.5,"median_text":"3.5 神聖石","min":3,)"
       R"("min_text":"3 神聖石","mode":"same_currency","note":"（僅統計以神聖石標價的 2 筆）","total":9})"},
      {"one currency: no note; file name before built-in", &withNames,
       R"([{"amount": 10, "currency": "chaos"}, {"amount": "12", "currency": "chaos"}])",
       R"({"count":2,"currency":"chaos","median":11,"median_text":"11 混沌石（檔案）","min":10,)"
       R"("min_text":"10 混沌石（檔案）","mode":"same_currency","total":9})"},
      {"English name when no Chinese one", &withNames,
       R"([{"amount": 1.5, "currency": "ancient"}])",
       R"({"count":1,"currency":"ancient","median":1.5,"median_text":"1.5 Ancient Orb","min":1.5,)"
       R"("min_text":"1.5 Ancient Orb","mode":"same_currency","total":9})"},
      {"no record: the id itself", nullptr,
       R"([{"amount": 1, "currency": "divine"}, {"amount": 2, "currency": "divine"}, {"amount": 7, "currency": "exalted"}])",
       R"({"count":3,"currency":"divine","median":1.5,"median_text":"1.5 divine","min":1,)"
       R"("min_text":"1 divine","mode":"same_currency","note":"（僅統計以divine標價的 2 筆）","total":9})"},
      {"unknown id with a record: the id", &builtinOnly,
       R"([{"amount": 100.5, "currency": "mystery"}])",
       R"({"count":1,"currency":"mystery","median":100.5,"median_text":"100 mystery","min":100.5,)"
       R"("min_text":"100 mystery","mode":"same_currency","total":9})"},
      {"listings without currency form the empty group", &builtinOnly,
       R"([{"amount": 5, "currency": null}, {"amount": 6}, {"amount": 1, "currency": "divine"}])",
       R"({"count":3,"currency":"","median":5.5,"median_text":"5.5 ","min":5,)"
       R"("min_text":"5 ","mode":"same_currency","note":"（僅統計以標價的 2 筆）","total":9})"},
      {"non-numeric amounts in the chosen group are left out of the figures", &builtinOnly,
       R"([{"amount": "abc", "currency": "chaos"}, {"amount": 8, "currency": "chaos"}])",
       R"({"count":2,"currency":"chaos","median":8,"median_text":"8 混沌石","min":8,)"
       R"("min_text":"8 混沌石","mode":"same_currency","total":9})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the full reply makes an unwanted note or converted member fail as well.
    EXPECT_EQ(encoded(prices::SummarizePrices(listings(c.listings), 9, c.rates)), c.summary);
  }
}

TEST(SummarizePrices, ReadsNumberTextsOfTradeReplies) {
  const auto rates = tableAsMade();
  std::vector<prices::Price> l;
  // Amounts made by numberText must count as numbers: 3 and 1.5 average 2.25, and the minimum is
  // the second one.
  for (const char* amount : {"3", "1.5"}) l.push_back({json::numberText(amount), "exalted"});
  const prices::PriceSummary s = prices::SummarizePrices(l, 2, &rates);
  EXPECT_EQ(s.Mode, prices::SummaryMode::Exalted);
  EXPECT_EQ(s.Min, 1.5);
  EXPECT_EQ(s.Median, 2.25);
  EXPECT_EQ(s.MedianText, "2.25 崇高石");
}

}  // namespace
