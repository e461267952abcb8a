// Trade-site replies and cache files: any bytes read as a reply and handed to every reader of
// replies (listings, the price summary, the stat list, currency names, the league list through
// its cache file, rate-limit headers), and a whole price check whose search and fetch replies
// are the input (split at the first NUL byte: search reply before, fetch reply after; without a
// NUL both are the whole input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/trade_routes.h"
#include "fuzz_common.h"
#include "item/parser.h"
#include "prices/currency_rates.h"
#include "trade/server_table.h"
#include "prices/summary.h"
#include "store/files.h"
#include "trade/listing.h"
#include "trade/price_check.h"

namespace {

std::shared_ptr<fuzz::FakeSite> site;
item::ParsedItem sampleItem;
std::vector<trade::ModRow> sampleRows;
std::string cacheDir;
std::string leaguesFile;

const char* const kLines[] = {
    "+25 to maximum Life", "Adds 3 to 7 Physical Damage", "10% increased Attack Speed",
    "+12% to Fire Resistance", "最大生命 +25", "-5% to Cold Resistance", "",
};

void readAsStats(const json::Value& v) {
  auto db = stats::NewStatDatabase(&v);
  for (const char* line : kLines) {
    for (const char* kind : {"explicit", "implicit", "rune", "crafted"}) {
      stats::StatMatch m = db->Match(line, kind, &sampleItem);
      if (!m.id.empty()) FUZZ_CHECK(db->idText(m.id) != nullptr, m.id);
    }
  }
  (void)trade::matchModsWith(*db, sampleItem, 90);
}

void readAsListings(const json::Value& v) {
  std::vector<trade::Listing> listings;
  listings.push_back(trade::ParseListing(v));
  if (v.is_object()) {
    if (auto it = v.find("result"); it != v.end() && it->is_array()) {
      for (const auto& r : *it) listings.push_back(trade::ParseListing(r));
    }
  }
  std::vector<prices::Price> asked;
  std::string written = "[";
  for (const auto& l : listings) {
    const std::string one = trade::encodeListing(l);
    auto back = json::parseStrict(one);
    FUZZ_CHECK(back.value && back.value->is_object() && back.value->size() == 11, one);
    if (written.size() > 1) written += ',';
    written += one;
    asked.push_back(l.Price);
  }
  prices::CurrencyRates rates;
  rates.ToExalted["exalted"] = 1.0;
  rates.setNames(v, v);
  for (const prices::CurrencyRates* r : {static_cast<const prices::CurrencyRates*>(nullptr),
                                         static_cast<const prices::CurrencyRates*>(&rates)}) {
    const prices::PriceSummary summary = prices::SummarizePrices(asked, static_cast<std::int64_t>(asked.size()), r);
    auto enc = prices::encodePriceSummary(summary);
    FUZZ_CHECK(enc.has_value(), "summary encodes");
    fuzz::parsesBack(*enc, "summary");
  }
  fuzz::parsesBack(written + "]", "listings");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::dbEn();
  const std::string dir = fuzz::tempDir("reply");
  cacheDir = dir;
  leaguesFile = store::joinPath(dir, "leagues_en.json");
  site = std::make_shared<fuzz::FakeSite>();
  auto text = store::readFile(std::string(ORRELIN_DATA_DIR) + "/items/en/boots-rare-victory-hoof.txt");
  if (!text) fuzz::fail("sample item readable");
  sampleItem = item::ParseItem(*text);
  sampleRows = trade::matchModsWith(fuzz::dbEn(), sampleItem, 90);
  for (auto& row : sampleRows) row.Enabled = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  json::ParseResult reply = json::parseReply(in);
  if (reply.value) {
    readAsListings(*reply.value);
    readAsStats(*reply.value);
  }
  // The same bytes as a cache file: read strictly, then used as the stat list would be.
  if (auto strict = json::parseObject(in)) readAsStats(json::Value(std::move(*strict)));

  // Rate-limit headers: each line of the input as a rule and a state.
  {
    trade::TradeClient client("intl_en", trade::makeServerTable(), cacheDir, site,
                              [] { return trade::TradeClient::Clock::time_point{}; });
    std::string_view rest = in.substr(0, 4096);
    while (!rest.empty()) {
      std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(line.size() < rest.size() ? line.size() + 1 : rest.size());
      (void)trade::parseTriples(line);
      trade::HeaderMap h;
      trade::addHeader(h, "X-Rate-Limit-Ip", line);
      trade::addHeader(h, "x-rate-limit-ip-state", line);
      client.updateRateLimit(h);
    }
  }

  // The league list: the bytes as a fresh cache file, then as the site's reply.
  {
    store::writeFileReplacing(leaguesFile, in);
    site->getBody = std::string(in);
    trade::TradeClient client("intl_en", trade::makeServerTable(), cacheDir, site,
                              [] { return trade::TradeClient::Clock::time_point{}; });
    auto leagues = client.GetLeagues(false);
    FUZZ_CHECK(!leagues.empty(), in);
    (void)client.DefaultLeague();
    leagues = client.GetLeagues(true);
    FUZZ_CHECK(!leagues.empty(), in);
    fuzz::checkOutgoingURL(trade::TradeURL(client, client.DefaultLeague(), "", nullptr));
  }

  // A whole price check on these replies.
  {
    const std::size_t nul = in.find('\0');
    site->searchBody = std::string(in.substr(0, nul));
    site->fetchBody = std::string(nul == std::string_view::npos ? in : in.substr(nul + 1));
    trade::TradeClient client("intl_en", trade::makeServerTable(), cacheDir, site,
                              [] { return trade::TradeClient::Clock::time_point{}; });
    trade::Result<trade::PriceCheckResult> result =
        trade::PriceCheck(client, sampleItem, sampleRows, "Standard", "online", 20, nullptr);
    if (result.ok()) {
      auto enc = app::encodePriceCheck(*result, "Standard");
      FUZZ_CHECK(enc.has_value(), "price check reply encodes");
      fuzz::parsesBack(*enc, "price check reply");
    } else {
      fuzz::parsesBack(result.error().toJSON(), "trade error");
    }
  }
  return 0;
}
