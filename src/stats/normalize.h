// The comparable form of stat texts: a modifier line of an item ("+25% to Fire Resistance",
// "火焰抗性 +25%") and the trade site's wording of its stat ("+#% to Fire Resistance") meet in
// one normal form, in which every number is a "#" with no blank beside it, white space is single
// and letters are lower case. Everything here is a pure function over text and constant tables.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "item/parsed_item.h"

namespace stats {

// The normal form of a modifier line or of a trade stat text.
std::string NormalizeStatText(std::string_view text);

// The text without its trailing bracketed qualifiers ("#to armour (local)" -> "#to armour").
std::string stripQualifiers(std::string_view text);

// The opposite wordings of a decrease ("reduced" -> "increased", "less" -> "more", "減少" ->
// "增加", "更少" -> "更多"), one variant per word found, in that order; empty for an increase.
std::vector<std::string> swappedVariants(std::string_view normalForm);

// True when a trade stat text (as the site writes it) carries a local marker.
bool isLocalText(std::string_view text);

// Whether the local variant of a stat suits the item, by the first defence, attack or block
// keyword found in text and the item's class. Without an item the class is empty.
bool wantsLocal(std::string_view text, const item::ParsedItem* item);

// The stat kinds to try, in order, for a modifier of the given kind; the explicit row for any
// other kind, the empty one included. Never holds "pseudo".
const std::vector<std::string>& statKindOrder(std::string_view modKind);

// The normal form with all white space removed: the last resort of matching, for the Chinese
// client that writes "+18%冰冷抗性" where the Taiwan site writes "+#% 冰冷抗性".
std::string compactForm(std::string_view normalForm);

// The forms below are the fallbacks of matching: consulted only after every look-up of the
// line's own normal form (direct, opposite wording, without white space) found nothing.

// The looser English form: "a" and "an" are a value slot like a number ("loads an additional
// bolt" and "loads 2 additional bolts" meet), and each word loses its plural or verb ending
// ("slots" -> "slot", "charges" and "charge" -> "charg", "abilities" -> "ability"), so the
// singular wording of a stat meets the plural of an item line. Text that is no ASCII letter
// stays as it is.
std::string pluralFold(std::string_view normalForm);

// The Taiwan client writes some values first where the site writes them last ("+3全部法術技能等級"
// against "全部法術技能等級 #") and the other way round: the form with its leading value (a "#",
// with a "%" after it) moved to the end, then the form with its trailing value moved to the
// front. Only texts with a non-ASCII character have these forms; none, one or two are returned.
std::vector<std::string> valueMovedForms(std::string_view normalForm);

// A granted skill without a level ("grants skill: parry", "賦予技能: 長矛投擲") in the wording of
// the site's skill stats, which always carry one ("grants skill: level#parry"); empty for any
// other line.
std::string grantedSkillForm(std::string_view normalForm);

}  // namespace stats
