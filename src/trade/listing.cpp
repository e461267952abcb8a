/*
 * Turns one result object of the trade site into a flat Listing and writes that record as JSON.
 * ParseListing finds the nested objects through member, whose null result runs on through further
 * lookups, so a missing branch ends in a default and not in an error. Values the page shows as
 * they came stay JSON values, while the rest become texts, a number or a bool. writeListing is the
 * other half, and encodeListing wraps it to return a string.
 */
#include "trade/listing.h"

namespace trade {

namespace {

// The pointer reaches into v's own tree, so it holds only while that tree lives unchanged. Null in
// gives null out, which lets calls be chained without a check between them.
const json::Value* member(const json::Value* v, const char* key) {
  if (!v || !v->is_object()) return nullptr;
  const auto& obj = v->get_ref<const json::Object&>();
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &it->second;
}

std::string textOr(const json::Value* v, std::string fallback) {
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::optional<std::string> nonEmptyText(const json::Value* v) {
  if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  return std::nullopt;
}

json::Value valueOrNull(const json::Value* v) { return v ? *v : json::Value(nullptr); }

}  // namespace

Listing ParseListing(const json::Value& result) {
  const json::Value* listing = member(&result, "listing");
  const json::Value* price = member(listing, "price");
  const json::Value* account = member(listing, "account");
  const json::Value* item = member(&result, "item");

  Listing out;
  if (price && price->is_object()) {
    if (const json::Value* a = member(price, "amount")) {
      out.Price.Amount = *a;
      // A number text becomes a double; one a double cannot hold stays as its text.
      if (json::isNumberText(out.Price.Amount)) {
        if (auto d = json::parseDouble(json::numberTextOf(out.Price.Amount))) out.Price.Amount = *d;
      }
    }
  }
  out.Price.Currency = nonEmptyText(member(price, "currency"));
  out.PriceType = nonEmptyText(member(price, "type"));

  if (const json::Value* s = member(item, "stackSize")) {
    // A stack of 0 or one that does not convert leaves the default of 1.
    auto [d, ok] = json::toFloatAny(*s);
    if (ok && d != 0) out.Stack = d;
  }
  out.Indexed = valueOrNull(member(listing, "indexed"));
  out.Account = textOr(member(account, "name"), "");
  out.Character = textOr(member(account, "lastCharacterName"), "");
  // A value that is neither null nor a bool, such as an object with details, counts as online; an
  // explicit false stays false.
  if (const json::Value* o = member(account, "online"); o && !o->is_null()) {
    out.Online = o->is_boolean() ? o->get<bool>() : true;
  }
  out.Whisper = textOr(member(listing, "whisper"), "");

  // The space is added only with a name: "A" and "B" give "A B", an empty name and "B" give "B".
  if (const json::Value* n = member(item, "name"); n && n->is_string() && !n->get_ref<const std::string&>().empty()) {
    out.ItemName = n->get<std::string>() + " ";
  }
  out.ItemName += textOr(member(item, "typeLine"), "");
  out.ItemLevel = valueOrNull(member(item, "ilvl"));
  return out;
}

void writeListing(json::Writer& w, const Listing& l) {
  // An absent text is written as null, so its key is still there.
  auto optText = [&w](const std::optional<std::string>& t) {
    if (t) {
      w.string(*t);
    } else {
      w.null();
    }
  };
  w.beginObject();
  w.key("account").string(l.Account);
  w.key("amount").value(l.Price.Amount);
  w.key("character").string(l.Character);
  w.key("currency");
  optText(l.Price.Currency);
  w.key("ilvl").value(l.ItemLevel);
  w.key("indexed").value(l.Indexed);
  w.key("item_name").string(l.ItemName);
  w.key("online").boolean(l.Online);
  w.key("price_type");
  optText(l.PriceType);
  w.key("stack").number(l.Stack);
  w.key("whisper").string(l.Whisper);
  w.endObject();
}

std::string encodeListing(const Listing& listing) {
  json::Writer w;
  writeListing(w, listing);
  return w.take();
}

}  // namespace trade
