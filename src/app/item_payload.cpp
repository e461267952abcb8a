#include "app/item_payload.h"

#include "app/body_member.h"
#include "item/item_json.h"
#include "item/labels.h"
#include "item/parser.h"
#include "trade/price_check.h"

namespace app {

namespace {

// The rows as one list of records in field order.
std::string encodeRows(const std::vector<trade::ModRow>& rows) {
  json::Writer w;
  w.beginArray();
  // A bound that cannot be written (a non-finite value from an absurd item text) is written as
  // null by the writer, which keeps the list valid JSON.
  for (const auto& row : rows) trade::writeModRow(w, row);
  w.endArray();
  return w.take();
}

}  // namespace

PayloadResult parsePayload(App& app, std::string_view text, std::string_view server) {
  PayloadResult out;
  if (!item::IsPoeItemText(text)) {
    out.error = std::string(kNotItemTextMessage);
    return out;
  }
  const item::ParsedItem parsed = item::ParseItem(text);

  const Config cfg = app.settings();
  const std::string key = server.empty() ? cfg.Server : std::string(server);
  // The stat list may come from the network on first use: no lock held from here on.
  std::shared_ptr<trade::TradeClient> client = app.client(key);
  // A search of this item is likely next: its connection opens while the rows are made.
  client->warmUp();
  const std::vector<trade::ModRow> rows = trade::MatchMods(*client, parsed, cfg.MinPercent, cfg.PseudoRows);
  trade::QueryNamesResult names = trade::QueryNames(*client, parsed);

  json::Value p = json::Value::object();
  p["item"] = json::raw(item::itemJSON(parsed));
  p["rows"] = json::raw(encodeRows(rows));
  p["warnings"] = std::move(names.warnings);
  p["text"] = std::string(text);
  p["is_currency"] = parsed.IsCurrency();
  p["is_waystone"] = parsed.IsWaystone();
  out.payload = std::move(p);
  return out;
}

bool HandleItemText(App& app, std::string_view text, std::string_view source) {
  PayloadResult r = parsePayload(app, text, "");
  if (!r.ok()) {
    json::Value notice = json::Value::object();
    notice["type"] = "notice";
    notice["message"] = r.error;
    notice["source"] = std::string(source);
    app.broadcast(notice);
    return false;
  }
  const std::int64_t seq = app.acceptItemText(text);
  json::Value& event = *r.payload;
  event["type"] = "item";
  event["source"] = std::string(source);
  event["seq"] = seq;
  app.broadcast(event);
  return true;
}

void parseRoute(App& app, const RouteRequest& req, httplib::Response& res) {
  const json::Object body = readBody(req);
  const std::string_view t = textOf(body, "text");
  PayloadResult r = parsePayload(app, t, textOf(body, "server"));
  if (!r.ok()) {
    writeJSON(res, 400, json::Value::object({{"error", r.error}}));
    return;
  }
  app.setLastText(t);
  writeJSON(res, 200, *r.payload);
}

}  // namespace app
