// The item JSON form: what the parse reply and the item event carry as "item".
#pragma once
#include <string>

#include "item/parsed_item.h"
#include "json/json.h"

namespace item {

// A mod in field order; "tier" null when absent, "values" always a list; Raw and RollRanges
// are not written.
void writeMod(json::Writer& w, const Mod& m);

// An item in field order; absent numbers as null, "mods" always a list, "properties" always an
// object with sorted keys; RawText is not written.
void writeItem(json::Writer& w, const ParsedItem& it);

// The compact encoding of writeItem.
std::string itemJSON(const ParsedItem& it);

}  // namespace item
