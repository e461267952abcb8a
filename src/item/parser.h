// ParseItem: the item record of one game item text (English or Chinese, plain or advanced).
#pragma once
#include <string_view>

#include "item/parsed_item.h"

namespace item {

// Accepts any text and never fails: text that is no item text gives a sparse item.
ParsedItem ParseItem(std::string_view text);

}  // namespace item
