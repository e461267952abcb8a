// The price summary over the fetched listings: lowest price, median, their texts and a note.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "prices/currency_rates.h"
#include "prices/rate_table.h"

namespace prices {

// What one listing asks, as far as the summary reads it. The trade module's Listing carries one;
// prices sits below trade and so knows the price, not the listing.
struct Price {
  // Normally a number; null when the listing has no price. Anything else the site sent (a number
  // text too large for a double, a string) is kept as it came and counts only where
  // json::toFloatAny reads a number in it.
  json::Value Amount;
  std::optional<std::string> Currency;  // a currency id such as "exalted"; absent when none
  bool operator==(const Price&) const = default;
};

enum class SummaryMode {
  None,          // nothing could be summarised
  Exalted,       // the prices that convert, in exalted orbs
  SameCurrency,  // only the prices in the commonest currency
};

// "none", "exalted", "same_currency": the mode as the page reads it.
std::string_view modeText(SummaryMode mode);

struct PriceSummary {
  std::int64_t Total = 0;  // the site's count of matching items, as handed in
  std::int64_t Count = 0;  // listings handed in, priced or not
  SummaryMode Mode = SummaryMode::None;
  // Absent in mode None; "exalted" in mode Exalted; the chosen id in mode SameCurrency (empty
  // when the listings without a currency won).
  std::optional<std::string> Currency;
  std::optional<double> Min;
  std::optional<double> Median;
  std::string MinText = "—";
  std::string MedianText = "—";
  std::optional<std::int64_t> Converted;  // mode Exalted only: the prices counted
  std::optional<std::string> Note;        // set when some priced listings were left out
  bool operator==(const PriceSummary&) const = default;
};

// The summary of the listings' prices, in the order the site returned them. rates may be null.
// exchange, when given, holds the rates of the search's site and league: a price converts
// through it first, then through rates' own table (which knows the exalted orb); with rates null
// nothing converts. In exalted mode the note then says how many listings were converted from how
// many currencies, when more than the exalted orb was counted.
PriceSummary SummarizePrices(const std::vector<Price>& prices, std::int64_t total,
                             const CurrencyRates* rates, const RateTable* exchange = nullptr);

// The summary as the page receives it: an object with its keys in ascending order, "converted"
// and "note" only when set. A figure that is not finite turns w.ok() false; the summary itself
// never makes one (median halves before it adds, conversions that overflow are left out).
void writePriceSummary(json::Writer& w, const PriceSummary& summary);
std::optional<std::string> encodePriceSummary(const PriceSummary& summary);

// Median of a non-empty list (a sorted copy; the caller's order is kept). The two middle values
// are halved before they are added, so two amounts near the largest double give a finite median.
double median(const std::vector<double>& values);

}  // namespace prices
