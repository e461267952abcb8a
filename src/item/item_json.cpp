/*
 * Encodes a parsed item as JSON by a fixed sequence of calls on a json::Writer. writeItem emits
 * one object and hands each modifier to writeMod, and itemJSON supplies the writer and takes the
 * finished text. Both write functions emit one complete value, so a caller can use them right
 * after a key or inside an array of a larger document.
 */
#include "item/item_json.h"

namespace item {

void writeMod(json::Writer& w, const Mod& m) {
  w.beginObject();
  w.key("text").string(m.Text);
  w.key("kind").string(m.Kind);
  w.key("values").beginArray();
  for (double v : m.Values) w.number(v);
  w.endArray();
  w.key("tier").optInteger(m.Tier);
  w.key("affix").string(m.Affix);
  w.key("name").string(m.Name);
  w.endObject();
}

void writeItem(json::Writer& w, const ParsedItem& it) {
  // The order of these calls is the order of the keys in the text, so moving a line changes the
  // encoding.
  w.beginObject();
  w.key("language").string(it.Language);
  w.key("item_class").string(it.ItemClass);
  w.key("rarity").string(it.Rarity);
  w.key("name").string(it.Name);
  w.key("base_type").string(it.BaseType);
  w.key("display_name").string(it.DisplayName);
  w.key("item_level").optInteger(it.ItemLevel);
  w.key("quality").optInteger(it.Quality);
  w.key("sockets").optInteger(it.Sockets);
  w.key("waystone_tier").optInteger(it.WaystoneTier);
  w.key("stack_size").optInteger(it.StackSize);
  w.key("gem_level").optInteger(it.GemLevel);
  w.key("corrupted").boolean(it.Corrupted);
  w.key("twice_corrupted").boolean(it.TwiceCorrupted);
  w.key("mirrored").boolean(it.Mirrored);
  w.key("identified").boolean(it.Identified);
  w.key("sanctified").boolean(it.Sanctified);
  w.key("fractured").boolean(it.Fractured);
  w.key("advanced").boolean(it.Advanced);
  w.key("mods").beginArray();
  for (const auto& m : it.Mods) writeMod(w, m);
  w.endArray();
  w.key("properties").beginObject();
  for (const auto& [k, v] : it.Properties) w.key(k).string(v);  // std::map: ascending keys
  w.endObject();
  w.endObject();
}

std::string itemJSON(const ParsedItem& it) {
  json::Writer w;
  writeItem(w, it);
  return w.take();
}

}  // namespace item
