// The search query of the trade site and the link to a search on the site's own web page.
//
// Plain functions of the site's API language ("en" international, "zh" Taiwan) and origin
// (scheme and host, no trailing slash); the TradeClient methods of the same names delegate here.
// Nothing here touches the network.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "item/parsed_item.h"
#include "json/json.h"
#include "trade/mod_rows.h"

namespace trade {

struct QueryNamesResult {
  std::string name;  // empty: the search names no item
  std::string type;  // empty: the search names no type
  std::vector<std::string> warnings;
};

// The item name and type a search names, translated to English for Chinese text on the
// international site, with a warning for each name that has no English form. Only identified
// uniques are searched by name: an unidentified unique shows just its base line, which the site
// does not know as a unique's name.
QueryNamesResult QueryNames(std::string_view apiLang, const item::ParsedItem& item);

// The search query for the item and the rows that are on (status "online" when empty).
json::Value BuildQuery(std::string_view apiLang, const item::ParsedItem& item,
                       const std::vector<ModRow>& rows, std::string_view status);

// A bound as it goes into the query: whole numbers below 1e15 in magnitude as integers, other
// numbers at two decimals (half to even) unless the rounding overflows (then as they are),
// anything that is no number unchanged.
json::Value numJSON(const json::Value& v);

// Percent-encoding byte by byte, upper-case hexadecimal. quotePath keeps letters, digits,
// - . _ ~ $ & + : = / @; quoteAll keeps letters, digits, - . _ ~ / (a space is %20, never +).
std::string quotePath(std::string_view s);
std::string quoteAll(std::string_view s);

// One path segment from untrusted text (ids from the network): quotePath's set without "/",
// and the dots of a segment that is exactly "." or ".." encoded, so that the text can neither
// add a segment, start a query or fragment, nor climb out of its folder. Hexadecimal ids are
// unchanged.
std::string encodePathSegment(std::string_view s);

// Compact JSON with sorted keys, "<", ">" and "&" written as they are; empty when the value
// holds a non-finite number.
std::string compactJSON(const json::Value& v);

// The trade site's page for a search: by the search id when there is one, else with the whole
// query in the link (query may be null), else the league's search page.
std::string TradeURL(std::string_view host, std::string_view league, std::string_view queryId,
                     const json::Value* query);

}  // namespace trade
