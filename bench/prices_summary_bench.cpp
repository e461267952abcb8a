// The price summary runs once per price check over at most 20 listings; fmtAmount once per
// figure shown. Both should stay far below a microsecond per listing.
#include <benchmark/benchmark.h>

#include "prices/summary.h"

namespace {

json::Array listings(bool withExalted) {
  const char* currencies[] = {"divine", "chaos", withExalted ? "exalted" : "divine", "chaos"};
  json::Array out;
  for (int i = 0; i < 20; ++i) {
    json::Value l = json::Value::object();
    l["amount"] = json::numberText(std::to_string(1 + i * 7 % 13) + ".5");
    l["currency"] = currencies[i % 4];
    out.push_back(std::move(l));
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
