/*
 * Checks how rates into exalted orbs are worked out from trade data and then used in price
 * summaries. One group rebases a whole overview reply into a RateTable, another takes a single
 * rate as the median of offers in an exchange reply. The table from the captured overview then
 * goes by pointer to SummarizePrices, next to a CurrencyRates that holds only the exalted orb.
 * Figures expected from real data belong to the two captures named below, so replacing a capture
 * means working them out again.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prices/rate_table.h"
#include "prices/summary.h"
#include "support/data_files.h"
#include "support/trade_sites.h"

namespace {

using json::Value;

const char* kOverview = "ninja-exchange-overview.2026-07.json";
const char* kExchange = "trade-exchange.2026-07.json";

// A refused conversion becomes an empty table here, so it shows up as missing ids in the tests
// that use the table, not as a failure at this point.
prices::RateTable realOverviewRates() {
  const auto parsed = json::parseReply(testsupport::readRatesFile(kOverview));
  return prices::ratesFromOverview(*parsed.value).value_or(prices::RateTable{});
}

TEST(RatesFromOverview, ConvertsTheRealOverviewThroughTheDivineOrb) {
  const prices::RateTable rates = realOverviewRates();
  EXPECT_DOUBLE_EQ(rates.at("divine"), 444.5);
  EXPECT_NEAR(rates.at("chaos"), 51.16, 0.01);            // 0.1151 divine
  // 4882 divine come to 2,170,049 exalted, and the regal below to about 0.639; the tolerances are
  // absolute, hence the wider one here.
  EXPECT_NEAR(rates.at("mirror"), 4882 * 444.5, 1e-6);
  EXPECT_NEAR(rates.at("regal"), 0.001438 * 444.5, 1e-9);  // below one exalted
  EXPECT_EQ(rates.count("exalted"), 0u) << "the exalted orb is 1 by definition, not 0.00225 × 444.5";
  EXPECT_EQ(rates.size(), 51u);
}

TEST(RatesFromOverview, RebasesAndRefusesBrokenReplies) {
  struct Case {
    const char* name;
    const char* overview;
    // An empty table and no value are different answers: the first is a usable reply that lists
    // nothing, the second a reply refused as a whole.
    std::optional<prices::RateTable> want;
  };
  // Each value is multiplied by the exalted worth of one primary unit: with chaos as primary, 3200
  // × 0.125 gives 400 for the divine. A number written as text counts too, "1e-3" × 400 being 0.4.
  // The divine is held to its limits through the core rate even when it has no line, as with
  // 100001, and through its own line under another primary, where 5 × 0.1 gives 0.5, below 1.
  const Case cases[] = {
      {"primary exalted: values already in exalted",
       R"({"core":{"primary":"exalted","rates":{"divine":0.0025}},"lines":[{"id":"divine","primaryValue":400},{"id":"chaos","primaryValue":50}]})",
       prices::RateTable{{"divine", 400}, {"chaos", 50}}},
      {"primary chaos, rebased through core.rates.exalted",
       R"({"core":{"primary":"chaos","rates":{"exalted":0.125}},"lines":[{"id":"divine","primaryValue":3200},{"id":"chaos","primaryValue":1}]})",
       prices::RateTable{{"divine", 400}, {"chaos", 0.125}}},
      {"unknown league: no lines is an empty table",
       R"({"core":{"primary":"divine","rates":{"exalted":444.5}},"lines":[],"items":[]})", prices::RateTable{}},
      {"lines without a sane value are dropped",
       R"({"core":{"primary":"divine","rates":{"exalted":400}},"lines":[{"id":"divine","primaryValue":1},{"id":"chaos","primaryValue":-1},{"id":"vaal","primaryValue":0},{"id":"alch","primaryValue":"x"},{"primaryValue":2},{"id":"","primaryValue":2},{"id":"regal","primaryValue":"1e-3"}]})",
       prices::RateTable{{"divine", 400}, {"regal", 0.4}}},
      {"a divine worth less than one exalted",
       R"({"core":{"primary":"divine","rates":{"exalted":0.5}},"lines":[{"id":"divine","primaryValue":1},{"id":"chaos","primaryValue":0.1}]})",
       std::nullopt},
      {"a divine worth more than 100,000 exalted",
       R"({"core":{"primary":"divine","rates":{"exalted":100001}},"lines":[{"id":"chaos","primaryValue":0.1}]})",
       std::nullopt},
      {"a divine line out of bounds on another primary",
       R"({"core":{"primary":"chaos","rates":{"exalted":0.1}},"lines":[{"id":"divine","primaryValue":5}]})", std::nullopt},
      {"no exalted rate", R"({"core":{"primary":"divine","rates":{"chaos":8}},"lines":[]})", std::nullopt},
      {"a negative exalted rate", R"({"core":{"primary":"divine","rates":{"exalted":-444.5}},"lines":[]})", std::nullopt},
      {"no lines list", R"({"core":{"primary":"divine","rates":{"exalted":400}}})", std::nullopt},
      {"not an object", R"([1,2])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = json::parseReply(c.overview);
    // The cases are all valid JSON, even the bare list, so a refusal below comes from
    // ratesFromOverview and not from the parser.
    ASSERT_TRUE(parsed.value);
    const auto got = prices::ratesFromOverview(*parsed.value);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    // Equal sizes plus a match for each wanted id mean the table holds nothing extra, such as a
    // line that had to be dropped.
    ASSERT_EQ(got->size(), c.want->size());
    for (const auto& [id, rate] : *c.want) EXPECT_DOUBLE_EQ(got->at(id), rate) << id;
  }
}

// Offers paid in chaos stay out of the median: with listings 0, 4, 5, 8 and 9 online the values
// left are 1, 630 and 630, giving 630 where a mean would give about 420.
TEST(RateFromExchangeReply, MedianOfTheFirstFiveOnlineOffersPayingExalted) {
  // As captured: three sellers online, one pays 1 exalted per divine, two pay in chaos.
  EXPECT_EQ(prices::rateFromExchangeReply(testsupport::readRatesFile(kExchange), "divine"), 1.0);
  // Online: listing 0 (1 exalted, offline in the capture), 4 and 5 (chaos), 8 and 9 (630 exalted).
  EXPECT_EQ(prices::rateFromExchangeReply(testsupport::realExchangeWithOnline({0, 4, 5, 8, 9}), "divine"), 630.0);
  EXPECT_EQ(prices::rateFromExchangeReply(testsupport::realExchangeWithOnline({8}), "divine"), 630.0);
  EXPECT_FALSE(prices::rateFromExchangeReply(testsupport::realExchangeWithOnline({}), "divine")) << "nobody online";
  EXPECT_FALSE(prices::rateFromExchangeReply(testsupport::realExchangeWithOnline({0, 8}), "chaos")) << "no offer of chaos";
  // An empty list in place of the result object, a page that is not JSON and an empty body all
  // give no rate.
  EXPECT_FALSE(prices::rateFromExchangeReply(R"({"id":"x","result":[],"total":0})", "divine"));
  EXPECT_FALSE(prices::rateFromExchangeReply("<html>", "divine"));
  EXPECT_FALSE(prices::rateFromExchangeReply("", "divine"));
}

// Writes one member of the result object without braces around it, so callers join several with
// commas. The rate it stands for is paid / got, in exalted per vaal; an offline seller is written
// as null, not false.
std::string offer(const char* id, double paid, double got, bool online = true) {
  return std::string("\"") + id + R"(":{"listing":{"account":{"online":)" + (online ? "true" : "null") +
         R"(},"offers":[{"exchange":{"currency":"exalted","amount":)" + std::to_string(paid) +
         R"(},"item":{"currency":"vaal","amount":)" + std::to_string(got) + "}}]}}";
}

// The five offers that count are z 10/1, y 40/2, w 30/1, v 80/2 and u 50/1; the offline x takes no
// place among them. Counting a and b as well would lower the median from 30 to 20.
TEST(RateFromExchangeReply, KeepsTheSiteOrderAndItsBounds) {
  // Sorted by id the cheap offers "a" and "b" would come first; the site put them last.
  const std::string reply = "{\"result\":{" + offer("z", 10, 1) + "," + offer("y", 40, 2) + "," +
                            offer("x", 30, 1, false) + "," + offer("w", 30, 1) + "," + offer("v", 80, 2) + "," +
                            offer("u", 50, 1) + "," + offer("a", 1, 1) + "," + offer("b", 1, 1) + "}}";
  EXPECT_EQ(prices::rateFromExchangeReply(reply, "vaal"), 30.0);  // median of 10, 20, 30, 40, 50

  const std::string zeroes = "{\"result\":{" + offer("a", 0, 1) + "," + offer("b", 5, 0) + "}}";
  EXPECT_FALSE(prices::rateFromExchangeReply(zeroes, "vaal")) << "no sane offer";

  const std::string cheapDivine = R"({"result":{"a":{"listing":{"account":{"online":true},"offers":[{"exchange":{"currency":"exalted","amount":1},"item":{"currency":"divine","amount":2}}]}}}})";
  EXPECT_FALSE(prices::rateFromExchangeReply(cheapDivine, "divine")) << "half an exalted per divine";
}

std::vector<prices::Price> prices_(std::initializer_list<std::pair<Value, const char*>> list) {
  std::vector<prices::Price> out;
  for (const auto& [amount, currency] : list) {
    // The pointer is tested first because a std::string must not be built from a null one.
    out.push_back({amount, currency ? std::optional<std::string>(currency) : std::nullopt});
  }
  return out;
}

// Only exalted has a rate and no names are set, so other currencies can convert only through the
// RateTable.
prices::CurrencyRates tableAsMade() {
  prices::CurrencyRates r;
  r.ToExalted["exalted"] = 1.0;
  return r;
}

TEST(SummarizePricesWithRates, CountsEveryCurrencyWithARate) {
  const prices::CurrencyRates names = tableAsMade();
  const prices::RateTable rates = realOverviewRates();
  const auto listings = prices_({{1, "divine"}, {40, "exalted"}, {100, "chaos"}, {3, "exalted"},
                                 {2, "no-such-orb"}, {Value(), "divine"}});
  const prices::PriceSummary s = prices::SummarizePrices(listings, 9, &names, &rates);
  EXPECT_EQ(s.Mode, prices::SummaryMode::Exalted);
  EXPECT_EQ(s.Converted, 4);
  EXPECT_EQ(s.Min, 3);
  EXPECT_DOUBLE_EQ(*s.Median, (40 + 444.5) / 2);  // of 3, 40, 444.5 and 5116
  EXPECT_EQ(s.MinText, "3 崇高石");
  // The median is 242.25; its text drops the decimals.
  EXPECT_EQ(s.MedianText, "242 崇高石");
  // The divine listing without an amount is in neither number: 4 converted and 1 unconvertible
  // make 5 of the 6 listings. Exalted counts as one of the 3 currencies although its rate is 1.
  EXPECT_EQ(s.Note, "（4 筆由 3 種通貨換算為崇高石）（1 筆使用無法換算的通貨，未列入統計）");
  EXPECT_EQ(listings[0].Amount, 1) << "the listings keep the seller's price";

  // Only exalted orbs: no word about conversion, as without rates.
  const prices::PriceSummary plain = prices::SummarizePrices(prices_({{2, "exalted"}, {1, "exalted"}}), 2, &names, &rates);
  EXPECT_FALSE(plain.Note);
  // Only divine orbs: converted all the same, one currency named.
  const prices::PriceSummary divines = prices::SummarizePrices(prices_({{2, "divine"}}), 1, &names, &rates);
  EXPECT_EQ(divines.MinText, "889 崇高石");
  EXPECT_EQ(divines.Note, "（1 筆由 1 種通貨換算為崇高石）");
  // A currency without a rate alone: the same-currency summary of today.
  const prices::PriceSummary unknown = prices::SummarizePrices(prices_({{2, "no-such-orb"}}), 1, &names, &rates);
  EXPECT_EQ(unknown.Mode, prices::SummaryMode::SameCurrency);
  // No name table: nothing converts, rates or not.
  EXPECT_EQ(prices::SummarizePrices(prices_({{2, "divine"}}), 1, nullptr, &rates).Mode, prices::SummaryMode::SameCurrency);
}

TEST(SummarizePricesWithRates, HugeAmountsStayFinite) {
  const prices::CurrencyRates names = tableAsMade();
  const prices::RateTable rates = realOverviewRates();
  // Twice this value is 1.8 times the largest double, so adding the pair before halving would give
  // infinity.
  const double big = std::numeric_limits<double>::max() * 0.9;
  // Two amounts near the largest double: their sum overflows, their median must not.
  const prices::PriceSummary s = prices::SummarizePrices(prices_({{big, "exalted"}, {big, "exalted"}}), 2, &names, &rates);
  EXPECT_TRUE(std::isfinite(*s.Median));
  EXPECT_EQ(*s.Median, big);
  EXPECT_TRUE(prices::encodePriceSummary(s)) << "the reply is written, not sent as an empty body";
  EXPECT_EQ(prices::median({big, big}), big);

  // A huge amount at a real rate overflows the conversion: left out like an unknown currency.
  const prices::PriceSummary over = prices::SummarizePrices(prices_({{big, "divine"}, {5, "exalted"}}), 2, &names, &rates);
  // big × 444.5 is infinite, so only the 5 exalted are left to count.
  EXPECT_EQ(over.Converted, 1);
  EXPECT_EQ(over.Min, 5);
  EXPECT_TRUE(prices::encodePriceSummary(over));
}

}  // namespace
