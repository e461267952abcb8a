// One fetched result of the trade site made flat for the page: the listing record.
#pragma once
#include <optional>
#include <string>

#include "json/json.h"
#include "prices/summary.h"

namespace trade {

struct Listing {
  // listing/price/amount (a number text read as a double) and listing/price/currency (a
  // non-empty text).
  prices::Price Price;
  std::optional<std::string> PriceType;  // listing/price/type when a non-empty text
  double Stack = 1;                      // item/stackSize; 1 when missing, no number, or 0
  // listing/indexed and item/ilvl go to the page as the site sent them (a date text, a number),
  // null when missing.
  json::Value Indexed;
  std::string Account;    // listing/account/name
  std::string Character;  // listing/account/lastCharacterName
  bool Online = false;    // listing/account/online present and not null (a bool counts as itself)
  std::string Whisper;    // listing/whisper
  std::string ItemName;   // item/name and a space when the name is not empty, then item/typeLine
  json::Value ItemLevel;
  bool operator==(const Listing&) const = default;
};

// Never fails: a missing or wrongly typed member takes its default (real replies of 2026 carry
// no whisper and no lastCharacterName).
Listing ParseListing(const json::Value& result);

// The eleven keys of the listing, all present, in ascending order as the page has always
// received them: account, amount, character, currency, ilvl, indexed, item_name, online,
// price_type, stack, whisper.
void writeListing(json::Writer& w, const Listing& listing);
std::string encodeListing(const Listing& listing);

}  // namespace trade
