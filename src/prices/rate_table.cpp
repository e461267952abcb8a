#include "prices/rate_table.h"

#include <cmath>
#include <vector>

#include "prices/summary.h"

namespace prices {

namespace {

const json::Value* member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<double> number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const auto [x, ok] = json::toFloatAny(*v);
  if (!ok) return std::nullopt;
  return x;
}

bool isText(const json::Value* v, std::string_view text) {
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == text;
}

// The keys of the top-level "result" object in the order the site wrote them. The decoded
// objects are sorted maps, and the order of an exchange reply is its ranking (cheapest first),
// so it is read once more through nlohmann's event parser, which keeps nothing but these keys.
class ResultKeyOrder : public nlohmann::json_sax<json::Value> {
 public:
  std::vector<std::string> keys;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& k) override {
    if (depth_ == 1) topKey_ = k;
    if (depth_ == 2 && inResult_) keys.push_back(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open(bool object) {
    if (depth_ == 1) inResult_ = object && topKey_ == "result";
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) inResult_ = false;
    return true;
  }
  int depth_ = 0;
  bool inResult_ = false;
  std::string topKey_;
};

// As a listing's "online" reads: absent or null is offline, a boolean says, anything else is on.
bool sellerOnline(const json::Value& entry) {
  const json::Value* online = member(entry, "listing");
  online = online ? member(*online, "account") : nullptr;
  online = online ? member(*online, "online") : nullptr;
  if (online == nullptr || online->is_null()) return false;
  if (online->is_boolean()) return online->get<bool>();
  return true;
}

// The exalted paid per unit of want in each usable offer of one listing, appended to rates.
void offerRates(const json::Value& entry, std::string_view want, std::vector<double>& rates) {
  const json::Value* listing = member(entry, "listing");
  const json::Value* offers = listing ? member(*listing, "offers") : nullptr;
  if (offers == nullptr || !offers->is_array()) return;
  for (const auto& offer : *offers) {
    const json::Value* pay = member(offer, "exchange");
    const json::Value* get = member(offer, "item");
    if (pay == nullptr || get == nullptr) continue;
    if (!isText(member(*pay, "currency"), "exalted") || !isText(member(*get, "currency"), want)) continue;
    const auto paid = number(member(*pay, "amount"));
    const auto got = number(member(*get, "amount"));
    if (!paid || !got || !(*got > 0)) continue;
    const double rate = *paid / *got;
    if (saneRate(rate)) rates.push_back(rate);
  }
}

bool divineInBounds(double exaltedPerDivine) {
  return exaltedPerDivine >= kMinExaltedPerDivine && exaltedPerDivine <= kMaxExaltedPerDivine;
}

}  // namespace

bool saneRate(double rate) { return std::isfinite(rate) && rate > 0; }

std::optional<RateTable> ratesFromOverview(const json::Value& overview) {
  const json::Value* lines = member(overview, "lines");
  if (lines == nullptr || !lines->is_array()) return std::nullopt;
  const json::Value* core = member(overview, "core");
  const json::Value* primary = core ? member(*core, "primary") : nullptr;
  const json::Value* coreRates = core ? member(*core, "rates") : nullptr;
  // Exalted orbs per primary unit: the overview's own figure, or 1 when it counts in exalted.
  std::optional<double> perPrimary = isText(primary, "exalted") ? std::optional<double>(1.0)
                                                                 : number(coreRates ? member(*coreRates, "exalted") : nullptr);
  if (!perPrimary || !saneRate(*perPrimary)) return std::nullopt;

  RateTable table;
  for (const auto& line : *lines) {
    const json::Value* id = member(line, "id");
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    const auto value = number(member(line, "primaryValue"));
    if (!value) continue;
    const double rate = *value * *perPrimary;
    if (saneRate(rate)) table[id->get<std::string>()] = rate;
  }
  table.erase("exalted");
  // No divine line (an unknown league has no lines at all): the scale cannot be checked against
  // it, but then the primary unit is checked instead when it is the divine orb.
  const auto divine = table.find("divine");
  const double exaltedPerDivine = divine != table.end() ? divine->second
                                  : isText(primary, "divine") ? *perPrimary
                                                              : kMinExaltedPerDivine;
  if (!divineInBounds(exaltedPerDivine)) return std::nullopt;
  return table;
}

std::optional<double> rateFromExchangeReply(std::string_view body, std::string_view want) {
  json::ParseResult parsed = json::parseReply(body);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  const json::Value* result = member(*parsed.value, "result");
  if (result == nullptr || !result->is_object()) return std::nullopt;  // [] when nothing is offered

  ResultKeyOrder order;
  json::Value::sax_parse(body.begin(), body.end(), &order, nlohmann::json::input_format_t::json, false);
  std::vector<double> rates;
  for (const std::string& key : order.keys) {
    const auto it = result->find(key);
    if (it == result->end() || !sellerOnline(*it)) continue;
    offerRates(*it, want, rates);
    if (rates.size() >= kExchangeOffersCounted) break;
  }
  if (rates.empty()) return std::nullopt;
  if (rates.size() > kExchangeOffersCounted) rates.resize(kExchangeOffersCounted);
  const double rate = median(rates);
  if (!saneRate(rate) || (want == "divine" && !divineInBounds(rate))) return std::nullopt;
  return rate;
}

}  // namespace prices
