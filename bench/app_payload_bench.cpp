// The cost of the two things a user waits for: the item payload of a copied item (parse, rows,
// names, JSON) with the stat list already built, and one whole price check, first with the
// site's replies handed over in memory (Orrelin's own time), with exchange rates pending or
// cached, and then over loopback against the fake trade site (with the connections it took).
#include <benchmark/benchmark.h>

#include <map>

#include "app/app.h"
#include "app/item_payload.h"
#include "app/trade_routes.h"
#include "item/parser.h"
#include "json/json.h"
#include "prices/currency_rates.h"
#include "support/temp_folder.h"
#include "support/trade_sites.h"
#include "store/files.h"
#include "trade/exchange_rates.h"
#include "trade/price_check.h"

using testsupport::FakeTradeSite;
using testsupport::Reply;
using testsupport::readHeaderFile;
using testsupport::readTradeFile;

namespace {

// The stat lists come from the fake sites and are cached in a folder that is removed when the
// program ends. The sites and the App are left running to the end, as benchmarks share them.
testsupport::TradeSites& sites() {
  static testsupport::TradeSites* s = new testsupport::TradeSites();
  return *s;
}

const testsupport::TempFolder& cache() {
  static const testsupport::TempFolder folder("orrelin-bench-");
  return folder;
}

app::App& benchApp() {
  static app::App* a = app::NewApp(cache().path(), sites().servers(), prices::NewCurrencyRates()).release();
  return *a;
}

void payloadOf(benchmark::State& state, const std::string& file) {
  app::App& a = benchApp();
  const std::string text = testsupport::readItemText(file);
  if (!app::parsePayload(a, text, "").ok()) {  // builds the stat list once
    state.SkipWithError("not an item");
    return;
  }
  for (auto _ : state) {
    auto p = app::parsePayload(a, text, "");
    benchmark::DoNotOptimize(p.payload);
  }
}

void BM_ParsePayloadRare(benchmark::State& state) { payloadOf(state, "en/helmet-rare-advanced.txt"); }
BENCHMARK(BM_ParsePayloadRare);

void BM_ParsePayloadChineseUnique(benchmark::State& state) { payloadOf(state, "zh/body-unique-reverie.txt"); }
BENCHMARK(BM_ParsePayloadChineseUnique);

// The payload as the route sends it: parsePayload and the reply's encoding.
void BM_ParsePayloadEncoded(benchmark::State& state) {
  app::App& a = benchApp();
  const std::string text = testsupport::readItemText("en/helmet-rare-advanced.txt");
  app::parsePayload(a, text, "");
  for (auto _ : state) {
    auto p = app::parsePayload(a, text, "");
    auto out = json::encode(*p.payload);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ParsePayloadEncoded);

// The real search reply and, for each fetch, as many real results as ids were asked for.
std::string fetchBody(std::size_t n) {
  static const json::Array real =
      json::parseReply(readTradeFile("fetch.2026-01.json")).value->at("result").get<json::Array>();
  json::Array out(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(std::min(n, real.size())));
  return *json::encode(json::Object{{"result", out}});
}

std::size_t idsInFetchURL(const std::string& url) {
  const auto q = url.find('?');
  const auto slash = url.rfind('/', q);
  const std::string ids = url.substr(slash + 1, q - slash - 1);
  return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), ',')) + 1;
}

class CannedSite : public trade::Transport {
 public:
  CannedSite() {
    search_.status = 200;
    search_.body = readTradeFile("search.json");
    for (const auto& [k, v] : readHeaderFile("search.200.txt")) trade::addHeader(search_.header, k, v);
    for (std::size_t n : {1, 10}) {
      trade::TransportResponse r;
      r.status = 200;
      r.body = fetchBody(n);
      for (const auto& [k, v] : readHeaderFile("fetch.200.txt")) trade::addHeader(r.header, k, v);
      fetch_[n] = r;
    }
  }
  trade::TransportResult send(const trade::TransportRequest& req) override {
    trade::TransportResult r;
    if (req.method == "POST") {
      r.response = search_;
    } else {
      r.response = fetch_[idsInFetchURL(req.url) >= 10 ? 10 : 1];
    }
    return r;
  }

 private:
  trade::TransportResponse search_;
  std::map<std::size_t, trade::TransportResponse> fetch_;
};

// One check as the search route runs it: rows at 85 percent, 12 wanted of 11 matches (a fetch
// of 10 and one of 1), listings and summary, and the result's encoding.
void runCheck(benchmark::State& state, trade::TradeClient& client, const prices::CurrencyRates* rates,
              trade::ExchangeRates* exchange = nullptr) {
  const auto item = item::ParseItem(testsupport::readItemText("en/helmet-rare-advanced.txt"));
  const auto rows = trade::MatchMods(client, item, 85);
  for (auto _ : state) {
    auto r = trade::PriceCheck(client, item, rows, "Standard", "online", 12, rates, exchange);
    if (!r.ok()) {
      state.SkipWithError(r.error().Message.c_str());
      return;
    }
    auto out = app::encodePriceCheck(*r, "Standard");
    benchmark::DoNotOptimize(out);
  }
}

void BM_PriceCheckOwnTime(benchmark::State& state) {
  trade::TradeClient client("intl_en", sites().servers(), cache().path(), std::make_shared<CannedSite>());
  runCheck(state, client, benchApp().rates());
}
BENCHMARK(BM_PriceCheckOwnTime)->Unit(benchmark::kMicrosecond);

// The same check with the exchange rates service beside it. "held": nothing cached and the rates
// source holds its reply for the whole run, so every check runs while the fetch is pending;
// "cached": a fresh rates file of the real overview in the cache folder, every listing converted.
void priceCheckWithRates(benchmark::State& state, bool cached) {
  const testsupport::TempFolder folder("orrelin-bench-rates-");
  trade::TradeClient client("intl_en", sites().servers(), cache().path(), std::make_shared<CannedSite>());
  if (cached) {
    const auto overview = json::parseReply(testsupport::readRatesFile("ninja-exchange-overview.2026-07.json"));
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    json::Value table = json::Value::object();
    for (const auto& [id, v] : prices::ratesFromOverview(*overview.value).value_or(prices::RateTable{})) {
      table[id] = json::Value::object({{"exalted", v}, {"fetched_at", now}});
    }
    store::writeJSONFile(folder.file(trade::ratesFileName("intl_en", "Standard")),
                         json::Value::object({{"fetched_at", now}, {"rates", table}}));
  }
  std::unique_ptr<trade::ExchangeRates> exchange;
  // Declared after the service, so it stops first and lets the held reply go before the service
  // waits for its worker.
  FakeTradeSite source;
  Reply held = Reply::json("{}");
  held.delay = std::chrono::hours(1);
  source.on(testsupport::kRatesOverviewPath, held);
  trade::ExchangeRates::Options live;
  live.overviewOrigin = source.origin();
  live.cacheDir = folder.path();
  exchange = std::make_unique<trade::ExchangeRates>(live, nullptr);
  runCheck(state, client, benchApp().rates(), exchange.get());
  state.counters["rates_requests"] = source.requestCount();
}

void BM_PriceCheckOwnTimeRatesPending(benchmark::State& state) { priceCheckWithRates(state, false); }
BENCHMARK(BM_PriceCheckOwnTimeRatesPending)->Unit(benchmark::kMicrosecond);
void BM_PriceCheckOwnTimeRatesCached(benchmark::State& state) { priceCheckWithRates(state, true); }
BENCHMARK(BM_PriceCheckOwnTimeRatesCached)->Unit(benchmark::kMicrosecond);

void BM_PriceCheckLoopback(benchmark::State& state) {
  FakeTradeSite& site = sites().intl;
  trade::TradeClient client("intl_en", sites().servers(), cache().path());
  // The stat list first, so that the counts below are those of the checks alone.
  trade::MatchMods(client, item::ParseItem(testsupport::readItemText("en/helmet-rare-advanced.txt")), 85);
  site.reset();
  site.on(testsupport::kSearchPrefix + "Standard", Reply::dataFile("search.json", "search.200.txt"));
  const std::string ten = fetchBody(10), one = fetchBody(1);
  site.onPrefix(testsupport::kFetchPrefix, [ten, one](const testsupport::RecordedRequest& req) {
    return Reply::json(req.path.find(',') != std::string::npos ? ten : one);
  });
  runCheck(state, client, benchApp().rates());
  // The fake site closes a connection after 1,000 requests.
  state.counters["connections"] = site.connectionCount();
  state.counters["requests"] = site.requestCount();
  state.counters["requests_per_check"] =
      static_cast<double>(site.requestCount()) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_PriceCheckLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace
