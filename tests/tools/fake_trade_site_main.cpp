// The fake trade sites as a program of their own, for tests that drive the real orrelin binary
// from outside (browser tests, payload comparisons): the international and the Taiwan site on
// loopback, serving the real replies of the shared data folder, fetches answered one result per
// requested id. Prints "intl ORIGIN" and "tw ORIGIN" on standard output, then serves until its
// standard input closes (or it is killed).
#include <cstdio>
#include <iostream>
#include <string>

#include "support/trade_sites.h"

int main() {
  testsupport::TradeSites sites;
  if (!sites.intl.listening() || !sites.tw.listening()) {
    std::fprintf(stderr, "fake_trade_site: cannot listen\n");
    return 1;
  }
  sites.resetWithRealFetches();
  std::printf("intl %s\ntw %s\n", sites.intl.origin().c_str(), sites.tw.origin().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
