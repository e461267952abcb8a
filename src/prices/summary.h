// The price summary over the fetched listings: lowest price, median, their texts and a note.
#pragma once
#include <cstdint>
#include <vector>

#include "json/json.h"
#include "prices/currency_rates.h"

namespace prices {

// Summary record of the listings (only their "amount" and "currency" are read). rates may be
// null. The result is a map (written with sorted keys).
json::Value SummarizePrices(const json::Array& listings, std::int64_t total,
                            const CurrencyRates* rates);

// Median of a non-empty list (a sorted copy; the caller's order is kept).
double median(const std::vector<double>& values);

}  // namespace prices
