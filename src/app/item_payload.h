// Item text from the desktop (hot key, clipboard watch) and from the page, made into the item
// payload: the parsed item, its filter rows on the chosen site and the name warnings.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/routes.h"
#include "json/json.h"

namespace app {

inline constexpr std::string_view kNotItemTextMessage =
    "剪貼簿內容不是 PoE 2 物品文字。請在遊戲中把滑鼠移到物品上按 Ctrl+C。";

struct PayloadResult {
  std::optional<json::Value> payload;  // set on success
  std::string error;                   // the not-item-text message otherwise
  bool ok() const { return payload.has_value(); }
};

// {"is_currency", "is_waystone", "item", "rows", "text", "warnings"}: "item" and "rows" are
// records written in field order inside the map. An empty server means the one of the settings.
PayloadResult parsePayload(App& app, std::string_view text, std::string_view server);

// Announces the item to every open page as an "item" event with the next sequence number, or a
// "notice" event when the text is no item text (then false). Used by the hot key and the watch.
bool HandleItemText(App& app, std::string_view text, std::string_view source);

// /api/parse: the payload for {"text", "server"}, or 400 {"error"}.
void parseRoute(App& app, const RouteRequest& req, httplib::Response& res);

}  // namespace app
