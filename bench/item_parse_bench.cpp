// Item text speed: ParseItem over the real item texts, and the whole-text tests and the base type
// search on megabyte clipboards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "item/labels.h"
#include "item/names.h"
#include "item/parser.h"
#include "support/data_files.h"

namespace {

// Times item parsing over the sample texts, both as one set and one by one, and then language
// detection, the item text test, the base type search and a full parse on inputs of at least 1
// MiB. The sample list is read and sorted once and then shared: the whole-set benchmark walks it,
// and the registration at the end of the file hands out pointers into it.
struct Sample {
  std::string name;
  std::string text;
};

const std::vector<Sample>& samples() {
  // Built on the first call and constant afterwards, so addresses of its elements stay valid for
  // the benchmarks registered with them.
  static const std::vector<Sample> all = [] {
    std::vector<Sample> out;
    for (const char* lang : {"en", "zh"}) {
      for (const auto& name : testsupport::itemFiles(lang)) out.push_back({name, testsupport::readItemText(name)});
    }
    // Sorting by name keeps the order of the registered benchmarks independent of the order in
    // which the files are listed.
    std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return out;
  }();
  return all;
}

void BM_ParseAllSamples(benchmark::State& state) {
  const auto& all = samples();
  std::size_t bytes = 0;
  for (const auto& s : all) bytes += s.text.size();
  for (auto _ : state) {
    for (const auto& s : all) benchmark::DoNotOptimize(item::ParseItem(s.text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParseAllSamples);

void BM_ParseOne(benchmark::State& state, const Sample* s) {
  for (auto _ : state) benchmark::DoNotOptimize(item::ParseItem(s->text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->text.size()));
}

// Appends whole units until the text reaches 1,048,576 bytes, so a multi-byte character is never
// cut and the overshoot is less than one unit: the 10 bytes of "Iron Ring " give 1,048,580. An
// empty unit would loop forever.
std::string megabyte(const std::string& unit) {
  std::string s;
  while (s.size() < (1u << 20)) s += unit;
  return s;
}

void BM_DetectLanguage1MiB(benchmark::State& state) {
  const std::string text = megabyte(state.range(0) == 0 ? "Some words without labels, 12 numbers. " : "沒有標籤的中文字和 words ");
  for (auto _ : state) benchmark::DoNotOptimize(item::DetectLanguage(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DetectLanguage1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IsPoeItemText1MiB(benchmark::State& state) {
  const std::string text = megabyte(state.range(0) == 0 ? "Some line without a label\r\n" : "稀有度 稀有度\n");
  for (auto _ : state) benchmark::DoNotOptimize(item::IsPoeItemText(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IsPoeItemText1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MagicBaseType1MiB(benchmark::State& state) {
  const bool zh = state.range(0) == 1;
  const std::string name = megabyte(zh ? "幻像異界之" : "Iron Ring ");
  // Called before the loop so that its work stays out of the timing.
  item::loadNames();
  for (auto _ : state) benchmark::DoNotOptimize(item::magicBaseType(name, zh ? "zh" : "en"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * name.size()));
}
BENCHMARK(BM_MagicBaseType1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseItemMegabyteNameLine(benchmark::State& state) {
  const std::string text = "Item Class: Rings\nRarity: Magic\n" + megabyte("Iron Ring ");
  for (auto _ : state) benchmark::DoNotOptimize(item::ParseItem(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseItemMegabyteNameLine)->Unit(benchmark::kMillisecond);

// The initializer runs before main, which registers one benchmark per sample under a name known
// only at run time. The loop variable must stay a reference, since the address of a copy would
// dangle.
const bool registered = [] {
  for (const auto& s : samples()) benchmark::RegisterBenchmark(("BM_ParseOne/" + s.name).c_str(), BM_ParseOne, &s);
  return true;
}();

}  // namespace
