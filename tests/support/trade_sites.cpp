#include "support/trade_sites.h"

namespace testsupport {

TradeSites& tradeSites() {
  static TradeSites* s = [] {
    auto* sites = new TradeSites();
    setEnv("ORRELIN_TRADE_ORIGIN_INTL", sites->intl.origin());
    setEnv("ORRELIN_TRADE_ORIGIN_TW", sites->tw.origin());
    return sites;
  }();
  return *s;
}

std::string readItemText(const std::string& rel) { return FakeTradeSite::readDataFile("../items/" + rel); }

}  // namespace testsupport
