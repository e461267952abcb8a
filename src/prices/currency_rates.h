// Currency names, the exchange table to exalted orbs and the text form of amounts.
//
// One CurrencyRates exists for the life of the process, made before the local server starts and
// only read afterwards (no lock). Every reader accepts an absent record (a null pointer).
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "json/json.h"

namespace prices {

struct CurrencyRates {
  // Worth of one unit in exalted orbs. Holds exactly "exalted" = 1.0: the trade site gives no
  // rates, so every other currency is left unconverted.
  std::map<std::string, double> ToExalted;
  // Display texts by currency id; both stay empty unless both name files were read.
  std::map<std::string, std::string> NamesEn;
  std::map<std::string, std::string> NamesZh;

  // Fills NamesEn and NamesZh from the decoded English and Chinese static-data replies. Anything
  // malformed in either is skipped.
  void setNames(const json::Value& en, const json::Value& zh);
};

// A fresh record: the one-entry exchange table, and the names of the English and Chinese
// static-data documents when both are given (start-up reads them from the cache folder).
std::shared_ptr<const CurrencyRates> NewCurrencyRates(std::optional<json::Object> en = std::nullopt,
                                                      std::optional<json::Object> zh = std::nullopt);

// Worth of the amount in exalted orbs, and whether it converted. r may be null (never converts);
// so does an absent currency.
std::pair<double, bool> Convert(const CurrencyRates* r, const json::Value& amount,
                                const std::optional<std::string>& currency);

// Text of an amount: no decimals from 100 up, one from 10 up, two below (trailing zeros and then
// a trailing point trimmed below 100). Rounding is to nearest on the double's exact decimal
// value, exact ties to even.
std::string fmtAmount(double x);

// fmtAmount followed by " 崇高石". r may be null; the text is the same either way.
std::string formatExalted(const CurrencyRates* r, double x);

// Built-in Chinese names of the ten common currencies, used when the name files give none.
const std::map<std::string, std::string>& currencyNamesZh();

}  // namespace prices
