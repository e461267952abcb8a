#include "trade/listing.h"

namespace trade {

namespace {

const json::Value* member(const json::Value* v, const char* key) {
  if (!v || !v->is_object()) return nullptr;
  const auto& obj = v->get_ref<const json::Object&>();
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &it->second;
}

std::string textOr(const json::Value* v, std::string fallback) {
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

json::Value nonEmptyTextOrNull(const json::Value* v) {
  if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return *v;
  return nullptr;
}

json::Value valueOrNull(const json::Value* v) { return v ? *v : json::Value(nullptr); }

}  // namespace

json::Value ParseListing(const json::Value& result) {
  const json::Value* listing = member(&result, "listing");
  const json::Value* price = member(listing, "price");
  const json::Value* account = member(listing, "account");
  const json::Value* item = member(&result, "item");

  json::Value out = json::Value::object();

  json::Value amount = nullptr;
  if (price && price->is_object()) {
    if (const json::Value* a = member(price, "amount")) {
      amount = *a;
      // A number text becomes a double; one a double cannot hold stays as its text.
      if (json::isNumberText(amount)) {
        if (auto d = json::parseDouble(json::numberTextOf(amount))) amount = *d;
      }
    }
  }
  out["amount"] = std::move(amount);
  out["currency"] = nonEmptyTextOrNull(member(price, "currency"));
  out["price_type"] = nonEmptyTextOrNull(member(price, "type"));

  double stack = 1;
  if (const json::Value* s = member(item, "stackSize")) {
    auto [d, ok] = json::toFloatAny(*s);
    if (ok && d != 0) stack = d;
  }
  out["stack"] = stack;
  out["indexed"] = valueOrNull(member(listing, "indexed"));
  out["account"] = textOr(member(account, "name"), "");
  out["character"] = textOr(member(account, "lastCharacterName"), "");

  bool online = false;
  if (const json::Value* o = member(account, "online"); o && !o->is_null()) {
    online = o->is_boolean() ? o->get<bool>() : true;
  }
  out["online"] = online;
  out["whisper"] = textOr(member(listing, "whisper"), "");

  std::string name;
  if (const json::Value* n = member(item, "name"); n && n->is_string() && !n->get_ref<const std::string&>().empty()) {
    name = n->get<std::string>() + " ";
  }
  name += textOr(member(item, "typeLine"), "");
  out["item_name"] = std::move(name);
  out["ilvl"] = valueOrNull(member(item, "ilvl"));
  return out;
}

}  // namespace trade
