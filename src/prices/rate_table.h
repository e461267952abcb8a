// Exchange rates to exalted orbs read from the two sources the program knows: the economy
// overview of poe.ninja (every currency of an international league in one reply) and the trade
// site's own bulk exchange (one currency per request, used for the Taiwan site). Only reading and
// arithmetic live here; the requests are the trade module's.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace prices {

// Worth of one unit of a currency in exalted orbs, by currency id. "exalted" itself is never
// held: it is 1 by definition.
using RateTable = std::map<std::string, double>;

// A divine orb worth less than this or more than this in exalted orbs means a broken reply: the
// rates that hang on it are dropped, so one bad figure cannot turn a cheap item into a fortune.
inline constexpr double kMinExaltedPerDivine = 1.0;
inline constexpr double kMaxExaltedPerDivine = 100000.0;

// True for a usable rate: a positive finite number.
bool saneRate(double rate);

// The rates of an overview reply. Each line's primaryValue is in the unit core.primary names;
// core.rates.exalted says how many exalted one such unit is worth (1 when the primary unit is the
// exalted orb itself). Lines without a sane rate are left out. nullopt when the reply is not an
// overview (no lines list, no usable exalted rate) or when the divine orb's value falls outside
// the bounds above, since every line is scaled by the same figure. An unknown league gives an
// overview with no lines: an empty table, which is an answer, not a failure.
std::optional<RateTable> ratesFromOverview(const json::Value& overview);

// The exalted paid per unit of `want` in a bulk exchange reply (body as received): the median of
// the first five offers of online sellers that pay exalted orbs for `want`, in the order the site
// listed them (its result is an object keyed by listing id, or [] when nothing is offered).
// nullopt when no such offer exists, the body is no exchange reply, or the rate is not sane (for
// the divine orb: outside the bounds above).
std::optional<double> rateFromExchangeReply(std::string_view body, std::string_view want);

// Offers of a bulk exchange counted into one rate.
inline constexpr std::size_t kExchangeOffersCounted = 5;

}  // namespace prices
