// Building the stat databases from the built-in lists, and matching modifier lines.
// Heap use is counted by a replacement operator new, switched on only for the heap runs so the
// timings pay nothing for it: "heap_live_MB" is what a built database keeps, "heap_peak_MB" the
// high-water mark while building it (above what was live before), "allocs" the allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "item/parser.h"
#include "json/json.h"
#include "stats/stat_database.h"
#include "support/data_files.h"

namespace {

// Times building a stat database from each language's list, measures the heap use of that build,
// and times matching of single lines, a pair of lines and the samples' modifier lines. Parsed
// lists and the shared databases are created on first use. Each block from the replaced operators
// carries its size in front: an allocation made while this switch is on is added to the tallies
// below, and its release reads the size back to subtract it.
std::atomic<bool> counting{false};
// Sum of the requested sizes of counted blocks not yet freed; the headers are left out.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<std::size_t> allocations{0};

// Space in front of each block for its size. Using the strictest fundamental alignment keeps the
// pointer after it as well aligned as the one malloc returned; the bare size of a size_t might
// not.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  // A zero size marks a block that was never added to the tallies, so its release subtracts
  // nothing even if counting has been switched on since.
  if (!counting.load(std::memory_order_relaxed)) {
    *static_cast<std::size_t*>(block) = 0;
    return static_cast<char*>(block) + kHeader;
  }
  *static_cast<std::size_t*>(block) = size;
  allocations.fetch_add(1, std::memory_order_relaxed);
  // fetch_add returns the total before the addition, so size is added again to get the new one:
  // with 1000 bytes live, a request for 24 gives 1024.
  const std::size_t now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = peakBytes.load(std::memory_order_relaxed);
  // Raises the peak without a lock. A failed exchange reloads peak with the stored value, so the
  // loop ends once this thread has stored its total or another has stored one at least as high.
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void countedFree(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  // Goes by the header and not by the switch: a block counted during a build is usually freed
  // after counting has stopped, and must still leave the live total.
  if (const std::size_t size = *static_cast<std::size_t*>(block)) liveBytes.fetch_sub(size, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

// These replace the operators for the whole program, so they stand outside the unnamed namespace.
// Allocation and release must be replaced together: a plain free would be given a pointer that
// lies past the start of the malloc block.
void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
// The size argument is not needed, as the header already says how much was counted, if anything.
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace {

// The first call parses both lists, whichever is asked for, and a list that fails to parse becomes
// a JSON null. Any language but "en" gets the Chinese list.
const json::Value& statsData(const std::string& lang) {
  static const json::Value en =
      json::parseReply(testsupport::readDataFile("builtin/stats_en.json")).value.value_or(nullptr);
  static const json::Value zh =
      json::parseReply(testsupport::readDataFile("builtin/stats_zh.json")).value.value_or(nullptr);
  return lang == "en" ? en : zh;
}

// Initializing these statics calls statsData first, so the lists are destroyed after the databases
// built from them.
const stats::StatDatabase& database(const std::string& lang) {
  static const auto en = stats::NewStatDatabase(&statsData("en"));
  static const auto zh = stats::NewStatDatabase(&statsData("zh"));
  return lang == "en" ? *en : *zh;
}

void BM_NewStatDatabase(benchmark::State& state, const std::string& lang) {
  const json::Value& data = statsData(lang);
  for (auto _ : state) {
    auto db = stats::NewStatDatabase(&data);
    benchmark::DoNotOptimize(db);
    // Destroying the database is kept out of the timing, which covers the build alone.
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["ids"] = static_cast<double>(database(lang).size());
}
BENCHMARK_CAPTURE(BM_NewStatDatabase, en, std::string("en"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NewStatDatabase, zh, std::string("zh"))->Unit(benchmark::kMillisecond);

void BM_NewStatDatabaseHeap(benchmark::State& state, const std::string& lang) {
  const json::Value& data = statsData(lang);
  std::size_t kept = 0;
  std::size_t peak = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes.load();
    // The peak starts at the current live total, so that subtracting it later gives the build's
    // own high-water mark. If a build allocates 5 MB in all and then frees 2 of them, kept is 3
    // and peak is 5.
    peakBytes.store(before);
    allocations.store(0);
    counting.store(true);
    auto db = stats::NewStatDatabase(&data);
    counting.store(false);
    // Read while db is still alive; after its destruction the difference would no longer show what
    // the database holds. The figures are overwritten on each pass, so the counters report the
    // last one.
    kept = liveBytes.load() - before;
    peak = peakBytes.load() - before;
    count = allocations.load();
    benchmark::DoNotOptimize(db);
  }
  state.counters["heap_live_MB"] = static_cast<double>(kept) / (1024.0 * 1024.0);
  state.counters["heap_peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["allocs"] = static_cast<double>(count);
}
BENCHMARK_CAPTURE(BM_NewStatDatabaseHeap, en, std::string("en"))->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NewStatDatabaseHeap, zh, std::string("zh"))->Iterations(3)->Unit(benchmark::kMillisecond);

struct MatchCase {
  const char* lang;
  const char* text;
  const char* kind;
  const char* itemClass;
};

void BM_Match(benchmark::State& state, MatchCase c) {
  const stats::StatDatabase& db = database(c.lang);
  // Only the item class is filled in; every other field keeps its default during the match.
  item::ParsedItem parsed;
  parsed.ItemClass = c.itemClass;
  for (auto _ : state) {
    auto m = db.Match(c.text, c.kind, &parsed);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK_CAPTURE(BM_Match, direct_en, MatchCase{"en", "+25% to Fire Resistance", "explicit", "Rings"});
BENCHMARK_CAPTURE(BM_Match, local_global_en, MatchCase{"en", "40% increased Armour", "explicit", "Helmets"});
BENCHMARK_CAPTURE(BM_Match, swapped_en, MatchCase{"en", "10% reduced Movement Speed", "explicit", "Boots"});
BENCHMARK_CAPTURE(BM_Match, miss_en, MatchCase{"en", "Right click to drink. Can only hold charges while in belt.",
                                               "explicit", "Life Flasks"});
BENCHMARK_CAPTURE(BM_Match, implicit_en, MatchCase{"en", "Has 2 Charm Slots", "implicit", "Belts"});
BENCHMARK_CAPTURE(BM_Match, direct_zh, MatchCase{"zh", "增加30%護甲值", "explicit", "胸甲"});
BENCHMARK_CAPTURE(BM_Match, compact_zh, MatchCase{"zh", "+18%冰冷抗性", "explicit", "戒指"});
BENCHMARK_CAPTURE(BM_Match, compact_swapped_zh, MatchCase{"zh", "減少12%魔力回復率", "explicit", "項鍊"});
BENCHMARK_CAPTURE(BM_Match, miss_zh, MatchCase{"zh", "右鍵點擊以使用，放在腰帶時才會充能。", "explicit", "生命藥劑"});
// Lines found only by the fallbacks, after every look-up of their own wording failed.
BENCHMARK_CAPTURE(BM_Match, plural_en, MatchCase{"en", "Loads 2 additional bolts", "explicit", "Crossbows"});
BENCHMARK_CAPTURE(BM_Match, synonym_plural_en,
                  MatchCase{"en", "Map contains 3 additional Rare Chests", "explicit", "Tablet"});
BENCHMARK_CAPTURE(BM_Match, granted_skill_en, MatchCase{"en", "Grants Skill: Parry", "explicit", "Bucklers"});
BENCHMARK_CAPTURE(BM_Match, value_moved_zh, MatchCase{"zh", "+3全部法術技能等級", "explicit", "項鍊"});
BENCHMARK_CAPTURE(BM_Match, synonym_zh, MatchCase{"zh", "獲得等同於傷害28%的額外冰冷傷害", "explicit", "法杖"});

void BM_MatchLines(benchmark::State& state) {
  const stats::StatDatabase& db = database("en");
  item::ParsedItem parsed;
  parsed.ItemClass = "Tablet";
  for (auto _ : state) {
    auto m = db.MatchLines("Adds Ritual Altars to a Map", "5 uses remaining", "implicit", &parsed);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MatchLines);

// Every modifier line of every real sample, against its language's list: the mean per line.
void BM_MatchRealLines(benchmark::State& state) {
  // Holds copies of the text and kind but only borrows the database and the item, which both live
  // in statics.
  struct Line {
    const stats::StatDatabase* db;
    std::string text;
    std::string kind;
    const item::ParsedItem* item;
  };
  // Kept between calls, since the library may run this function several times while it settles the
  // iteration count; the samples are then parsed once.
  static std::vector<item::ParsedItem> items;
  std::vector<Line> lines;
  if (items.empty()) {
    for (const char* lang : {"en", "zh"}) {
      for (const auto& name : testsupport::itemFiles(lang)) items.push_back(item::ParseItem(testsupport::readItemText(name)));
    }
  }
  // Pointers to the items are taken only now that the vector is full, as growing it could move the
  // elements.
  for (const item::ParsedItem& parsed : items) {
    const stats::StatDatabase* db = &database(parsed.Language == "zh" ? "zh" : "en");
    for (const item::Mod& mod : parsed.Mods) lines.push_back({db, mod.Text, mod.Kind, &parsed});
  }
  for (auto _ : state) {
    for (const Line& line : lines) {
      auto m = line.db->Match(line.text, line.kind, line.item);
      benchmark::DoNotOptimize(m);
    }
  }
  // Counts lines and not passes, so the reported item rate is per line: 10 passes over 200 lines
  // count as 2000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_MatchRealLines)->Unit(benchmark::kMicrosecond);

}  // namespace
