#include "prices/currency_rates.h"

#include <charconv>
#include <string_view>


namespace prices {

namespace {

// Calls fn(id, text) for every usable entry of a static-data reply, in file order: entries of
// the groups of "result" whose id is a non-empty string other than the separator "sep".
template <typename Fn>
void forEachEntry(const json::Value& doc, Fn&& fn) {
  if (!doc.is_object()) return;
  const auto result = doc.find("result");
  if (result == doc.end() || !result->is_array()) return;
  for (const auto& group : *result) {
    if (!group.is_object()) continue;
    const auto entries = group.find("entries");
    if (entries == group.end() || !entries->is_array()) continue;
    for (const auto& entry : *entries) {
      if (!entry.is_object()) continue;
      const auto id = entry.find("id");
      if (id == entry.end() || !id->is_string()) continue;
      const auto& idText = id->get_ref<const std::string&>();
      if (idText.empty() || idText == "sep") continue;
      const auto text = entry.find("text");
      static const std::string kEmpty;
      const std::string& textValue =
          (text != entry.end() && text->is_string()) ? text->get_ref<const std::string&>() : kEmpty;
      fn(idText, textValue);
    }
  }
}

// x with exactly `decimals` decimals. std::to_chars rounds the double's exact binary value
// (ties to even), unlike scaling by ten and rounding, which rounds an already rounded product,
// and unlike printf, whose rounding differs between C runtimes.
std::string fixed(double x, int decimals) {
  char buf[400];  // the largest double has 309 integer digits
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return {};
  return std::string(buf, res.ptr);
}

}  // namespace

void CurrencyRates::setNames(const json::Value& en, const json::Value& zh) {
  std::map<std::string, std::string> chinese;
  forEachEntry(zh, [&](const std::string& id, const std::string& text) { chinese[id] = text; });
  forEachEntry(en, [&](const std::string& id, const std::string& text) {
    NamesEn[id] = text.empty() ? id : text;
    const auto it = chinese.find(id);
    if (it != chinese.end()) NamesZh[id] = it->second;
  });
}

std::shared_ptr<const CurrencyRates> NewCurrencyRates(std::optional<json::Object> en,
                                                      std::optional<json::Object> zh) {
  auto rates = std::make_shared<CurrencyRates>();
  rates->ToExalted["exalted"] = 1.0;
  if (en && zh) rates->setNames(json::Value(std::move(*en)), json::Value(std::move(*zh)));
  return rates;
}

std::pair<double, bool> Convert(const CurrencyRates* r, const json::Value& amount,
                                const std::optional<std::string>& currency) {
  if (r == nullptr || amount.is_null() || amount.is_discarded() || !currency) {
    return {0, false};
  }
  const auto [value, ok] = json::toFloatAny(amount);
  if (!ok) return {0, false};
  const auto rate = r->ToExalted.find(*currency);
  if (rate == r->ToExalted.end()) return {0, false};
  return {rate->second * value, true};
}

std::string fmtAmount(double x) {
  if (x >= 100) return fixed(x, 0);
  std::string s = fixed(x, x >= 10 ? 1 : 2);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string formatExalted(const CurrencyRates* /*r*/, double x) {
  return fmtAmount(x) + " 崇高石";
}

const std::map<std::string, std::string>& currencyNamesZh() {
  static const std::map<std::string, std::string> names = {
      {"exalted", "崇高石"}, {"divine", "神聖石"},   {"chaos", "混沌石"},
      {"regal", "富豪石"},   {"annul", "無效石"},    {"alch", "點金石"},
      {"vaal", "瓦爾寶珠"},  {"mirror", "卡蘭德的魔鏡"}, {"transmute", "蛻變石"},
      {"aug", "增幅石"},
  };
  return names;
}

}  // namespace prices
