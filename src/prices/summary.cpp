#include "prices/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace prices {

namespace {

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
std::string displayName(const CurrencyRates* rates, std::string_view key) {
  if (rates == nullptr || key.empty()) return std::string(key);
  const std::string id(key);
  if (auto it = rates->NamesZh.find(id); it != rates->NamesZh.end()) return it->second;
  const auto& builtin = currencyNamesZh();
  if (auto it = builtin.find(id); it != builtin.end()) return it->second;
  if (auto it = rates->NamesEn.find(id); it != rates->NamesEn.end()) return it->second;
  return id;
}

// Listings without a currency share the empty key.
std::string_view currencyKey(const Price& p) { return p.Currency ? std::string_view(*p.Currency) : std::string_view(); }

std::vector<const Price*> pricedOnly(const std::vector<Price>& prices) {
  std::vector<const Price*> priced;
  priced.reserve(prices.size());
  for (const auto& p : prices) {
    if (!p.Amount.is_null()) priced.push_back(&p);
  }
  return priced;
}

// Fills the figures of a mode from the counted values; the texts are the caller's.
void setFigures(PriceSummary& out, SummaryMode mode, std::string currency, const std::vector<double>& values) {
  out.Mode = mode;
  out.Currency = std::move(currency);
  out.Min = lowest(values);
  out.Median = median(values);
}

// The price in exalted orbs through the search's exchange table, else through the record's own.
// A product that overflows a double (an absurd amount at a real rate) does not convert.
std::pair<double, bool> toExalted(const CurrencyRates* rates, const RateTable* exchange, const Price& p) {
  if (rates == nullptr) return {0, false};
  if (exchange != nullptr && p.Currency) {
    if (const auto rate = exchange->find(*p.Currency); rate != exchange->end()) {
      const auto [amount, ok] = json::toFloatAny(p.Amount);
      const double value = amount * rate->second;
      if (!ok || !std::isfinite(value)) return {0, false};
      return {value, true};
    }
  }
  return Convert(rates, p.Amount, p.Currency);
}

// Every price that converts, in exalted orbs. False, with the summary untouched, when there is
// no table or not one price converts.
bool summarizeInExalted(const std::vector<const Price*>& priced, const CurrencyRates* rates,
                        const RateTable* exchange, PriceSummary& out) {
  if (rates == nullptr) return false;
  std::vector<double> converted;
  std::vector<std::string_view> currencies;  // of the converted prices, each once
  converted.reserve(priced.size());
  for (const Price* p : priced) {
    const auto [value, ok] = toExalted(rates, exchange, *p);
    if (!ok) continue;
    converted.push_back(value);
    const std::string_view key = currencyKey(*p);
    if (std::find(currencies.begin(), currencies.end(), key) == currencies.end()) currencies.push_back(key);
  }
  if (converted.empty()) return false;
  setFigures(out, SummaryMode::Exalted, "exalted", converted);
  out.Converted = static_cast<std::int64_t>(converted.size());
  out.MinText = formatExalted(rates, *out.Min);
  out.MedianText = formatExalted(rates, *out.Median);
  std::string note;
  // Listings all in exalted orbs needed no rate: no word about conversion then.
  if (currencies.size() > 1 || currencies.front() != "exalted") {
    note = formatCount("（%llu 筆由 ", converted.size()) + formatCount("%llu 種通貨換算為崇高石）", currencies.size());
  }
  if (converted.size() < priced.size()) {
    note += formatCount("（%llu 筆使用無法換算的通貨，未列入統計）", priced.size() - converted.size());
  }
  if (!note.empty()) out.Note = std::move(note);
  return true;
}

struct CurrencyCount {
  std::string_view key;
  std::size_t listings = 0;
};

// Listings per currency key, keys in the order they first occur. A listing has at most a few
// distinct currencies, so a plain list searched in order serves better than a map.
std::vector<CurrencyCount> countByCurrency(const std::vector<const Price*>& priced) {
  std::vector<CurrencyCount> counts;
  for (const Price* p : priced) {
    const std::string_view key = currencyKey(*p);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const CurrencyCount& c) { return c.key == key; });
    if (it == counts.end()) {
      counts.push_back({key, 1});
    } else {
      ++it->listings;
    }
  }
  return counts;
}

// The key with the most listings; a tie goes to the key seen first.
std::string_view commonestCurrency(const std::vector<CurrencyCount>& counts) {
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    if (counts[i].listings > counts[chosen].listings) chosen = i;
  }
  return counts[chosen].key;
}

// Only the prices in the commonest currency, in that currency. Leaves the summary untouched when
// not one of them is a number (possible only with a malformed reply).
void summarizeInSameCurrency(const std::vector<const Price*>& priced, const CurrencyRates* rates, PriceSummary& out) {
  const std::vector<CurrencyCount> counts = countByCurrency(priced);
  const std::string_view key = commonestCurrency(counts);
  std::vector<double> amounts;
  amounts.reserve(priced.size());
  for (const Price* p : priced) {
    if (currencyKey(*p) != key) continue;
    const auto [value, ok] = json::toFloatAny(p->Amount);
    if (ok) amounts.push_back(value);
  }
  if (amounts.empty()) return;

  const std::string name = displayName(rates, key);
  setFigures(out, SummaryMode::SameCurrency, std::string(key), amounts);
  out.MinText = fmtAmount(*out.Min) + " " + name;
  out.MedianText = fmtAmount(*out.Median) + " " + name;
  if (counts.size() > 1) {
    out.Note = "（僅統計以" + name + formatCount("標價的 %llu 筆）", amounts.size());
  }
}

}  // namespace

std::string_view modeText(SummaryMode mode) {
  switch (mode) {
    case SummaryMode::Exalted: return "exalted";
    case SummaryMode::SameCurrency: return "same_currency";
    case SummaryMode::None: break;
  }
  return "none";
}

double median(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return sorted[n / 2 - 1] * 0.5 + sorted[n / 2] * 0.5;
}

PriceSummary SummarizePrices(const std::vector<Price>& prices, std::int64_t total, const CurrencyRates* rates,
                             const RateTable* exchange) {
  PriceSummary out;
  out.Total = total;
  out.Count = static_cast<std::int64_t>(prices.size());
  const std::vector<const Price*> priced = pricedOnly(prices);
  if (priced.empty()) return out;
  if (!summarizeInExalted(priced, rates, exchange, out)) summarizeInSameCurrency(priced, rates, out);
  return out;
}

void writePriceSummary(json::Writer& w, const PriceSummary& s) {
  w.beginObject();
  if (s.Converted) w.key("converted").integer(*s.Converted);
  w.key("count").integer(s.Count);
  w.key("currency");
  if (s.Currency) {
    w.string(*s.Currency);
  } else {
    w.null();
  }
  w.key("median").optNumber(s.Median);
  w.key("median_text").string(s.MedianText);
  w.key("min").optNumber(s.Min);
  w.key("min_text").string(s.MinText);
  w.key("mode").string(modeText(s.Mode));
  if (s.Note) w.key("note").string(*s.Note);
  w.key("total").integer(s.Total);
  w.endObject();
}

std::optional<std::string> encodePriceSummary(const PriceSummary& summary) {
  json::Writer w;
  writePriceSummary(w, summary);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

}  // namespace prices
