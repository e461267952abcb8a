// One fetched result of the trade site made flat for the page: the listing record.
#pragma once
#include "json/json.h"

namespace trade {

// Eleven keys, always present: amount, currency, price_type, stack, indexed, account, character,
// online, whisper, item_name, ilvl. Never fails: a missing or wrongly typed member takes its
// default (real replies of 2026 carry no whisper and no lastCharacterName).
json::Value ParseListing(const json::Value& result);

}  // namespace trade
