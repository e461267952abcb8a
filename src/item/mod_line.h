// Helpers for single lines of item text: markup, kind tags, advanced headers, roll ranges,
// numbers, and the recognisers of reminder, flask-state and usage-help lines.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "item/parsed_item.h"

namespace item {

// The reading of one advanced header line such as
// { Prefix Modifier "Aqua" (Tier: 5) — Mana }.
struct advHeader {
  std::string kind;   // a kind of the advanced kind table, or "explicit"
  std::string affix;  // "prefix", "suffix" or empty
  std::string name;   // the quoted modifier name; may be empty
  std::optional<std::int64_t> tier;
};

// One number as the game writes it: "1,234" and "1,5" both read as intended; 0 when unreadable.
double toFloat(std::string_view s);

// Every number of the text, in order (a sign directly before digits belongs to the number).
std::vector<double> extractNumbers(std::string_view s);

// The line without [a|b] / [a] link markup and <tag> / <<tag>> markup.
std::string stripMarkup(std::string_view line);

// The line with each value's roll range dropped, bare ranges replaced by their middle and a
// trailing "Unscalable Value" marker removed, trimmed; with the ranges that stood in it.
std::pair<std::string, std::vector<RollRange>> cleanModLine(std::string_view line);

// The line without a trailing kind tag such as "(implicit)", and the kind ("" when none).
std::pair<std::string, std::string> splitSuffixTag(std::string_view line);

std::optional<advHeader> parseAdvancedHeader(std::string_view line);

// True when the trimmed line begins with "(" or "（".
bool isReminderLine(std::string_view line);

// The digits after the first colon (optional white space and "+" between), clamped to INT64_MAX.
std::optional<std::int64_t> intAfterColon(std::string_view line);

bool isFlaskStateLine(std::string_view line);
bool isHelpText(std::string_view line);

// x rounded half to even at n decimals, a tie being anything within 1e-9 of the half.
double pyRound(double x, int n);

}  // namespace item
