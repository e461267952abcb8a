// The trade client's own cost per request (common headers, rate-limit bookkeeping, decoding the
// real 44 KB fetch reply), apart from the network, and the whole round trip over loopback.
#include <benchmark/benchmark.h>

#include "support/fake_trade_site.h"
#include "trade/server_table.h"
#include "trade/trade_client.h"

using testsupport::FakeTradeSite;
using testsupport::readHeaderFile;
using testsupport::readTradeFile;

namespace {

// Hands back the real fetch reply with its real rate-limit headers, without any network.
class CannedTransport : public trade::Transport {
 public:
  CannedTransport() {
    reply_.status = 200;
    reply_.body = readTradeFile("fetch.2026-01.json");
    trade::addHeader(reply_.header, "content-type", "application/json");
    for (const auto& [k, v] : readHeaderFile("fetch.200.txt")) trade::addHeader(reply_.header, k, v);
  }
  trade::TransportResult send(const trade::TransportRequest& req) override {
    benchmark::DoNotOptimize(req.headers.data());
    trade::TransportResult r;
    r.response = reply_;
    return r;
  }

 private:
  trade::TransportResponse reply_;
};

const std::string kFetchPath = testsupport::kFetchPrefix + "a1,b2,c3,d4,e5,f6,g7,h8,i9,j0?query=Xy12ab&realm=poe2";

// No reference data is read or written by these requests: the client needs no cache folder.
trade::TradeClient cannedClient() {
  return trade::TradeClient("intl_en", trade::makeServerTable(), "", std::make_shared<CannedTransport>());
}

void BM_ClientOverheadPerRequest(benchmark::State& state) {
  trade::TradeClient client = cannedClient();
  const std::string url = client.host() + kFetchPath;
  for (auto _ : state) {
    auto r = client.request("GET", url);
    auto parsed = r->json();
    benchmark::DoNotOptimize(parsed.value->size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 44107);
}
BENCHMARK(BM_ClientOverheadPerRequest)->Unit(benchmark::kMicrosecond);

void BM_FetchOverLoopback(benchmark::State& state) {
  FakeTradeSite site;
  trade::TradeClient client("intl_en", trade::makeServerTable(site.origin()), "");
  const std::string url = client.host() + kFetchPath;
  for (auto _ : state) {
    auto r = client.request("GET", url);
    if (!r.ok()) {
      state.SkipWithError(r.error().Message.c_str());
      break;
    }
    auto parsed = r->json();
    benchmark::DoNotOptimize(parsed.value->size());
  }
  state.counters["requests"] = site.requestCount();
  state.counters["connections"] = site.connectionCount();
}
BENCHMARK(BM_FetchOverLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

void BM_RequestWithoutDecode(benchmark::State& state) {
  trade::TradeClient client = cannedClient();
  const std::string url = client.host() + kFetchPath;
  for (auto _ : state) {
    auto r = client.request("GET", url);
    benchmark::DoNotOptimize(r->Body.size());
  }
}
BENCHMARK(BM_RequestWithoutDecode)->Unit(benchmark::kMicrosecond);

void BM_DecodeFetchReply(benchmark::State& state) {
  const std::string body = readTradeFile("fetch.2026-01.json");
  for (auto _ : state) {
    auto parsed = json::parseReply(body);
    benchmark::DoNotOptimize(parsed.value->size());
  }
}
BENCHMARK(BM_DecodeFetchReply)->Unit(benchmark::kMicrosecond);

}  // namespace
