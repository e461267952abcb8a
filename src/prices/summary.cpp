#include "prices/summary.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace prices {

namespace {

const json::Value& member(const json::Value& record, const char* key) {
  static const json::Value kNull;
  if (!record.is_object()) return kNull;
  const auto it = record.find(key);
  return it == record.end() ? kNull : *it;
}

// The first value that no later value undercuts (the first of equal lowest values wins).
double lowest(const std::vector<double>& values) {
  double low = values.front();
  for (double v : values) {
    if (low > v) low = v;
  }
  return low;
}

std::string formatCount(const char* pattern, std::size_t n) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, static_cast<unsigned long long>(n));
  return buf;
}

// The name shown for a currency id: the file's Chinese name, the built-in one, the file's
// English one, else the id.
std::string displayName(const CurrencyRates* rates, const std::string& key) {
  if (rates == nullptr || key.empty()) return key;
  if (auto it = rates->NamesZh.find(key); it != rates->NamesZh.end()) return it->second;
  const auto& builtin = currencyNamesZh();
  if (auto it = builtin.find(key); it != builtin.end()) return it->second;
  if (auto it = rates->NamesEn.find(key); it != rates->NamesEn.end()) return it->second;
  return key;
}

}  // namespace

double median(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
}

json::Value SummarizePrices(const json::Array& listings, std::int64_t total,
                            const CurrencyRates* rates) {
  json::Value out = json::Value::object();
  out["total"] = total;
  out["count"] = static_cast<std::int64_t>(listings.size());
  out["mode"] = "none";
  out["currency"] = nullptr;
  out["min"] = nullptr;
  out["median"] = nullptr;
  out["min_text"] = "—";
  out["median_text"] = "—";

  std::vector<const json::Value*> priced;
  for (const auto& listing : listings) {
    const auto& amount = member(listing, "amount");
    if (!amount.is_null()) priced.push_back(&listing);
  }
  if (priced.empty()) return out;

  if (rates != nullptr) {
    std::vector<double> converted;
    for (const auto* listing : priced) {
      const auto [value, ok] =
          Convert(rates, member(*listing, "amount"), member(*listing, "currency"));
      if (ok) converted.push_back(value);
    }
    if (!converted.empty()) {
      const double low = lowest(converted);
      const double mid = median(converted);
      out["converted"] = static_cast<std::int64_t>(converted.size());
      out["mode"] = "exalted";
      out["currency"] = "exalted";
      out["min"] = low;
      out["median"] = mid;
      out["min_text"] = formatExalted(rates, low);
      out["median_text"] = formatExalted(rates, mid);
      if (converted.size() < priced.size()) {
        out["note"] = formatCount("（%llu 筆使用無法換算的通貨，未列入統計）",
                                  priced.size() - converted.size());
      }
      return out;
    }
  }

  // Counts per currency key in first-occurrence order; listings without a currency string
  // share the empty key.
  std::vector<std::pair<std::string, std::size_t>> groups;
  std::map<std::string, std::size_t> index;
  std::vector<std::size_t> groupOf;
  groupOf.reserve(priced.size());
  for (const auto* listing : priced) {
    const auto& currency = member(*listing, "currency");
    std::string key = currency.is_string() ? currency.get<std::string>() : std::string();
    const auto [it, added] = index.try_emplace(key, groups.size());
    if (added) groups.emplace_back(std::move(key), 0);
    ++groups[it->second].second;
    groupOf.push_back(it->second);
  }
  std::size_t chosen = 0;
  for (std::size_t g = 1; g < groups.size(); ++g) {
    if (groups[g].second > groups[chosen].second) chosen = g;
  }

  std::vector<double> amounts;
  for (std::size_t i = 0; i < priced.size(); ++i) {
    if (groupOf[i] != chosen) continue;
    const auto [value, ok] = json::toFloatAny(member(*priced[i], "amount"));
    if (ok) amounts.push_back(value);
  }
  // A group without one numeric amount has nothing to show: the summary stays empty.
  if (amounts.empty()) return out;

  const std::string& key = groups[chosen].first;
  const std::string name = displayName(rates, key);
  const double low = lowest(amounts);
  const double mid = median(amounts);
  out["mode"] = "same_currency";
  out["currency"] = key;
  out["min"] = low;
  out["median"] = mid;
  out["min_text"] = fmtAmount(low) + " " + name;
  out["median_text"] = fmtAmount(mid) + " " + name;
  if (groups.size() > 1) {
    std::string note = "（僅統計以";
    note += name;
    note += formatCount("標價的 %llu 筆）", amounts.size());
    out["note"] = std::move(note);
  }
  return out;
}

}  // namespace prices
