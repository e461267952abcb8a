/*
 * Tells waystones by a read tier or their item class text.
 */
#include "item/parsed_item.h"

namespace item {

bool ParsedItem::IsWaystone() const {
  return WaystoneTier.has_value() || ItemClass.find("Waystone") != std::string::npos ||
         ItemClass.find("換界石") != std::string::npos;
}

}  // namespace item
