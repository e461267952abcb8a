// JSON writing and strict reading over the built-in English stat list (about 1 MB), the
// largest document the program reads and writes (the stat cache file).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "json/json.h"
#include "store/files.h"

namespace {

const std::string& statsText() {
  static const std::string text = [] {
    auto t = store::readFile(std::string(ORRELIN_DATA_DIR) + "/builtin/stats_en.json");
    if (!t) std::abort();
    return *t;
  }();
  return text;
}

void BM_WriteStatList(benchmark::State& state) {
  const json::Value doc = *json::parseStrict(statsText()).value;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = json::encode(doc);
    bytes += out->size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteStatList)->Unit(benchmark::kMillisecond);

void BM_ReadStatListStrict(benchmark::State& state) {
  const std::string& text = statsText();
  const bool keepNumberText = state.range(0) != 0;
  for (auto _ : state) {
    auto r = json::parseStrict(text, keepNumberText);
    if (!r.value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadStatListStrict)->Arg(0)->Arg(1)->ArgName("numberText")->Unit(benchmark::kMillisecond);

}  // namespace
