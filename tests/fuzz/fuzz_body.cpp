// The search route's request body: any bytes read as the route reads them, the item text parsed,
// the page's rows taken as sent, and the whole price check run against a trade site in memory
// that answers with the real search and fetch replies. The reply written to the page and the
// error record must parse back; every URL sent must stay URL-safe.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/trade_routes.h"
#include "fuzz_common.h"
#include "item/item_json.h"
#include "item/parser.h"
#include "prices/currency_rates.h"
#include "trade/server_table.h"
#include "store/files.h"
#include "trade/price_check.h"

namespace {

std::shared_ptr<fuzz::FakeSite> site;
std::shared_ptr<prices::CurrencyRates> rates;

std::string readData(const char* name) {
  auto bytes = store::readFile(std::string(ORRELIN_DATA_DIR) + "/" + name);
  if (!bytes) fuzz::fail("shared data file readable", name);
  return *bytes;
}

std::string_view textOf(const json::Object& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->second.is_string()) return {};
  return it->second.get_ref<const std::string&>();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::dbEn();
  fuzz::dbZh();
  site = std::make_shared<fuzz::FakeSite>();
  site->searchBody = readData("trade/search.json");
  site->fetchBody = readData("trade/fetch.with-whisper.json");
  rates = std::make_shared<prices::CurrencyRates>();
  rates->ToExalted["exalted"] = 1.0;
  auto en = json::parseStrict(readData("trade/static_en.json"));
  auto zh = json::parseStrict(readData("trade/static_zh.json"));
  if (en.value && zh.value) rates->setNames(*en.value, *zh.value);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const json::Object body = json::parseObject(in).value_or(json::Object{});
  const std::string text(textOf(body, "text"));
  const std::string server(textOf(body, "server"));
  std::string league(textOf(body, "league"));
  std::string status(textOf(body, "status"));
  if (status.empty()) status = "online";
  if (league.empty()) league = "Standard";

  const item::ParsedItem parsed = item::ParseItem(text);
  fuzz::parsesBack(item::itemJSON(parsed), "itemJSON");

  std::vector<trade::ModRow> rows;
  if (auto it = body.find("rows"); it != body.end() && it->second.is_array()) {
    for (const auto& r : it->second) rows.push_back(trade::modRowFromPage(r));
  } else {
    rows = trade::matchModsWith(parsed.Language == "zh" ? fuzz::dbZh() : fuzz::dbEn(), parsed, 90);
  }
  for (const auto& row : rows) fuzz::parsesBack(trade::encodeModRow(row), "encodeModRow");

  // No reference data is loaded (the rows are given): the client needs no cache folder.
  trade::TradeClient client(server, trade::makeServerTable(), "", site,
                            [] { return trade::TradeClient::Clock::time_point{}; });
  const std::int64_t wanted = static_cast<std::int64_t>(size % 25);
  trade::Result<trade::PriceCheckResult> result =
      trade::PriceCheck(client, parsed, rows, league, status, wanted, rates.get());
  if (result.ok()) {
    // The route writes this to the page; an encoding that fails leaves the page an empty body.
    auto enc = app::encodePriceCheck(*result, league);
    FUZZ_CHECK(enc.has_value(), "price check reply encodes");
    fuzz::parsesBack(*enc, "price check reply");
  } else {
    fuzz::parsesBack(result.error().toJSON(), "trade error");
    if (!result.error().FallbackURL.empty()) fuzz::checkOutgoingURL(result.error().FallbackURL);
  }
  return 0;
}
