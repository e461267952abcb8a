// The price summary over the fetched listings: lowest price, median, their texts and a note.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "prices/currency_rates.h"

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
PriceSummary SummarizePrices(const std::vector<Price>& prices, std::int64_t total,
                             const CurrencyRates* rates);

// The summary as the page receives it: an object with its keys in ascending order, "converted"
// and "note" only when set. A figure that is not finite (the median of two amounts near the
// largest double overflows) turns w.ok() false.
void writePriceSummary(json::Writer& w, const PriceSummary& summary);
std::optional<std::string> encodePriceSummary(const PriceSummary& summary);

// Median of a non-empty list (a sorted copy; the caller's order is kept).
double median(const std::vector<double>& values);

}  // namespace prices
