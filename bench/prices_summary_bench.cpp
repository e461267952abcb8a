// The price summary runs once per price check over at most 20 listings; fmtAmount once per
// figure shown. Both should stay far below a microsecond per listing.
#include <benchmark/benchmark.h>

#include "prices/summary.h"

namespace {

// Amounts as number texts, the form that costs the most to read.
std::vector<prices::Price> listings(bool withExalted) {
  const char* currencies[] = {"divine", "chaos", withExalted ? "exalted" : "divine", "chaos"};
  std::vector<prices::Price> out;
  for (int i = 0; i < 20; ++i) {
    out.push_back({json::numberText(std::to_string(1 + i * 7 % 13) + ".5"), currencies[i % 4]});
  }
  return out;
}

prices::CurrencyRates rates() {
  prices::CurrencyRates r;
  r.ToExalted["exalted"] = 1.0;
  return r;
}

void BM_SummarizeExalted(benchmark::State& state) {
  const auto l = listings(true);
  const auto r = rates();
  for (auto _ : state) benchmark::DoNotOptimize(prices::SummarizePrices(l, 1234, &r));
}
BENCHMARK(BM_SummarizeExalted);

void BM_SummarizeSameCurrency(benchmark::State& state) {
  const auto l = listings(false);
  const auto r = rates();
  for (auto _ : state) benchmark::DoNotOptimize(prices::SummarizePrices(l, 1234, &r));
}
BENCHMARK(BM_SummarizeSameCurrency);

void BM_FmtAmount(benchmark::State& state) {
  double x = 0.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(prices::fmtAmount(x));
    x = x < 1000 ? x * 1.7 : 0.125;
  }
}
BENCHMARK(BM_FmtAmount);

}  // namespace
