/*
 * Turns a parsed item and its stat rows into the JSON search query, and turns a league with a
 * search id or query into a web page link. QueryNames settles the name and type first; BuildQuery
 * adds them with the enabled rows and the filters that the item's rarity, tier and flags call for.
 * TradeURL prefers the id and otherwise packs the query into the link through compactJSON and
 * quoteAll. The functions share no mutable state and can be called in any order.
 */
#include "trade/query.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "item/mod_line.h"
#include "item/names.h"

namespace trade {

namespace {

// Plain range checks, so the result does not depend on the locale and bytes of multi-byte UTF-8
// characters never count as letters.
bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Percent-encodes every byte that is neither an ASCII letter or digit nor one of `keep`.
std::string percentEncode(std::string_view s, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // Without the unsigned cast, a byte above 0x7F could be negative and index outside kHex. Byte
    // 0xE6 gives kHex[14] and kHex[6], so "%E6".
    const auto c = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(c) || keep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// The pattern must hold exactly one %lld, matching the cast below; text beyond 127 bytes would be
// cut off.
std::string withNumber(const char* pattern, std::int64_t n) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, static_cast<long long>(n));
  return buf;
}

std::string withText(std::string_view before, std::string_view text, std::string_view after) {
  std::string out(before);
  out += text;
  out += after;
  return out;
}

// Without a max the key is left out, which keeps the range open upwards.
json::Value minMax(std::int64_t min, std::optional<std::int64_t> max) {
  json::Value v = json::Value::object();
  v["min"] = min;
  if (max) v["max"] = *max;
  return v;
}

json::Value filterGroup(json::Value filters) {
  json::Value group = json::Value::object();
  group["filters"] = std::move(filters);
  return group;
}

}  // namespace

QueryNamesResult QueryNames(std::string_view apiLang, const item::ParsedItem& item) {
  QueryNamesResult r;
  r.name = item.Name;
  r.type = item.BaseType;
  // The name line of an unidentified unique is its base type: searching for a unique of that
  // name fails on the site, so such an item is searched by its type alone.
  const bool namedUnique = item.Rarity == "Unique" && item.Identified;
  // Only Chinese text on the English API needs translating; in every other pairing the item's own
  // texts go through as they are.
  if (item.Language == "zh" && apiLang == "en") {
    r.type = item::TranslateZhToEn(item.BaseType);
    if (r.type.empty() && !item.BaseType.empty()) {
      r.warnings.push_back(withText("找不到「", item.BaseType, "」的英文名稱，將改以詞綴搜尋。"));
    }
    if (namedUnique) {
      r.name = item::TranslateZhToEn(item.Name);
      if (r.name.empty()) r.warnings.push_back(withText("找不到傳奇「", item.Name, "」的英文名稱。"));
    }
  }
  // Runs after the translation because it replaces its result: tier 15 gives "Waystone (Tier 15)"
  // on the English API.
  if (item.IsWaystone() && item.WaystoneTier) {
    r.type = withNumber(apiLang == "zh" ? "換界石（階級 %lld）" : "Waystone (Tier %lld)", *item.WaystoneTier);
  }
  if (!namedUnique) r.name.clear();
  return r;
}

json::Value BuildQuery(std::string_view apiLang, const item::ParsedItem& item,
                       const std::vector<ModRow>& rows, std::string_view status) {
  const QueryNamesResult names = QueryNames(apiLang, item);

  json::Value filters = json::Value::array();
  for (const auto& row : rows) {
    // A row without a stat id has nothing to filter by, so it is skipped even when enabled.
    if (!row.Enabled || row.StatID.empty()) continue;
    json::Value f = json::Value::object();
    f["id"] = row.StatID;
    json::Value value = json::Value::object();
    if (!isBlank(row.Min)) value["min"] = numJSON(row.Min);
    if (!isBlank(row.Max)) value["max"] = numJSON(row.Max);
    // With both bounds blank the filter carries only its id and sets no limit on the value.
    if (!value.empty()) f["value"] = std::move(value);
    filters.push_back(std::move(f));
  }
  json::Value statGroup = json::Value::object();
  statGroup["type"] = "and";
  statGroup["filters"] = std::move(filters);

  json::Value query = json::Value::object();
  query["status"] = json::Value::object({{"option", status.empty() ? "online" : std::string(status)}});
  if (!names.name.empty()) query["name"] = names.name;
  if (!names.type.empty()) query["type"] = names.type;
  query["stats"] = json::Value::array({std::move(statGroup)});

  json::Value groups = json::Value::object();
  // The same number as min and max pins the search to exactly this tier.
  if (item.IsWaystone() && item.WaystoneTier) {
    groups["map_filters"] =
        filterGroup(json::Value::object({{"map_tier", minMax(*item.WaystoneTier, *item.WaystoneTier)}}));
  }
  json::Value misc = json::Value::object();
  // Corruption narrows the search for uniques only; a corrupted rare is searched without this
  // filter.
  if (item.Corrupted && item.Rarity == "Unique") {
    misc["corrupted"] = json::Value::object({{"option", "true"}});
  }
  if (item.Rarity == "Gem" && item.GemLevel) misc["gem_level"] = minMax(*item.GemLevel, std::nullopt);
  if (!misc.empty()) groups["misc_filters"] = filterGroup(std::move(misc));
  // Rare and Magic share "nonunique", so either also finds the other; uniques and gems get no
  // rarity filter.
  if (item.Rarity == "Rare" || item.Rarity == "Magic" || item.Rarity == "Normal") {
    const char* option = item.Rarity == "Normal" ? "normal" : "nonunique";
    groups["type_filters"] =
        filterGroup(json::Value::object({{"rarity", json::Value::object({{"option", option}})}}));
  }
  if (!groups.empty()) query["filters"] = std::move(groups);

  json::Value out = json::Value::object();
  out["query"] = std::move(query);
  out["sort"] = json::Value::object({{"price", "asc"}});
  return out;
}

json::Value numJSON(const json::Value& v) {
  const auto [x, ok] = json::toFloatAny(v);
  if (!ok) return v;
  // The magnitude check keeps the cast within 64 bits: 12.0 becomes 12, while 7.256 goes on to be
  // rounded to 7.26.
  if (std::trunc(x) == x && std::fabs(x) < 1e15) return static_cast<std::int64_t>(x);
  // Rounding scales by 100 first, which overflows for a bound beyond about 1.8e306: such a bound
  // is sent as typed rather than as an infinity that no JSON can carry.
  const double rounded = item::pyRound(x, 2);
  if (!std::isfinite(rounded)) return x;
  return rounded;
}

std::string quotePath(std::string_view s) { return percentEncode(s, "-._~$&+:=/@"); }

std::string quoteAll(std::string_view s) { return percentEncode(s, "-._~/"); }

std::string encodePathSegment(std::string_view s) {
  // The dot is among the kept characters, so these two segments need handling of their own before
  // the general encoding.
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  return percentEncode(s, "-._~$&+:=@");
}

std::string compactJSON(const json::Value& v) {
  json::WriteOptions opts;
  opts.escapeHtml = false;
  return json::encode(v, opts).value_or(std::string());
}

std::string TradeURL(std::string_view host, std::string_view league, std::string_view queryId,
                     const json::Value* query) {
  std::string url(host);
  url += "/trade2/search/poe2/";
  // The league comes from the page or the site's list: one path segment, whatever it holds.
  url += encodePathSegment(league);
  if (!queryId.empty()) {
    // The id comes from the network: one encoded segment, whatever it holds.
    url += '/';
    url += encodePathSegment(queryId);
  } else if (query != nullptr) {
    url += "?q=";
    // quoteAll also encodes "&", "+" and "=", which compactJSON may leave in the text and which
    // would otherwise break up the q parameter.
    url += quoteAll(compactJSON(*query));
  }
  return url;
}

}  // namespace trade
