// Clipboard item text through everything that reads it: the whole-text tests, the parser, the
// item JSON, the filter rows on the built-in stat lists, the query names, the search query and
// its link. Besides sanitizer reports it checks what the program relies on: no mod with empty
// text, every JSON writer output parses back strictly, links hold only URL-safe bytes.
//
// A first byte 0x01 repeats the last line of the rest up to about 128 KiB, 0x02 the whole rest up
// to about 32 KiB (many lines cost far more than one long one): work quadratic in the length of a
// line or in the number of lines then shows as a time-out.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "item/item_json.h"
#include "item/labels.h"
#include "item/parser.h"
#include "trade/mod_rows.h"
#include "trade/query.h"

namespace {

constexpr std::size_t kLongLine = 128 * 1024;
constexpr std::size_t kManyLines = 32 * 1024;

std::string amplify(std::string_view in) {
  const char mode = in.front();
  std::string_view body = in.substr(1);
  std::string_view head;
  std::string_view unit = body;
  if (mode == '\x01') {
    std::size_t end = body.find_last_not_of("\r\n");
    std::size_t nl = end == std::string_view::npos ? end : body.rfind('\n', end);
    if (nl != std::string_view::npos) {
      head = body.substr(0, nl + 1);
      unit = body.substr(nl + 1, end - nl);
    }
  }
  std::string out(head);
  if (unit.empty()) return out;
  const std::size_t target = mode == '\x01' ? kLongLine : kManyLines;
  while (out.size() < target) out.append(unit);
  return out;
}

void checkURL(const std::string& url) {
  for (unsigned char c : url) {
    FUZZ_CHECK(c > 0x20 && c < 0x7f, url);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::dbEn();
  fuzz::dbZh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string amplified;
  if (!in.empty() && (in.front() == '\x01' || in.front() == '\x02')) {
    amplified = amplify(in);
    in = amplified;
  }

  const bool isItem = item::IsPoeItemText(in);
  const std::string lang = item::DetectLanguage(in);
  FUZZ_CHECK(lang == "en" || lang == "zh", lang);

  const item::ParsedItem it = item::ParseItem(in);
  for (const auto& m : it.Mods) FUZZ_CHECK(!m.Text.empty(), m.Raw);

  const std::string itemJSON = item::itemJSON(it);
  json::Value itemBack = fuzz::parsesBack(itemJSON, "itemJSON");
  FUZZ_CHECK(itemBack.is_object(), itemJSON);

  // The payload's percent comes from the settings: any positive whole number.
  static const std::int64_t kPercents[] = {90, 1, 100, 250, 1000000, std::numeric_limits<std::int64_t>::max()};
  const std::int64_t percent = kPercents[size % (sizeof(kPercents) / sizeof(kPercents[0]))];
  const stats::StatDatabase& db = it.Language == "zh" ? fuzz::dbZh() : fuzz::dbEn();
  const std::vector<trade::ModRow> rows = trade::matchModsWith(db, it, percent);
  (void)trade::flavourLinesWith(db, it);

  // As the payload writes them: one list, a bound that cannot be written as null.
  json::Writer w;
  w.beginArray();
  for (const auto& row : rows) {
    trade::writeModRow(w, row);
    const std::string one = trade::encodeModRow(row);
    json::Value back = fuzz::parsesBack(one, "encodeModRow");
    FUZZ_CHECK(back.is_object(), one);
  }
  w.endArray();
  const std::string rowsJSON = w.take();
  fuzz::parsesBack(rowsJSON, "rows list");

  // The page sends the rows back as it got them.
  std::vector<trade::ModRow> pageRows;
  if (auto parsed = json::parseStrict(rowsJSON); parsed.value && parsed.value->is_array()) {
    for (const auto& r : *parsed.value) pageRows.push_back(trade::modRowFromPage(r));
  }

  for (const char* apiLang : {"en", "zh"}) {
    trade::QueryNamesResult names = trade::QueryNames(apiLang, it);
    (void)names;
    for (const std::vector<trade::ModRow>* rs : {&rows, static_cast<const std::vector<trade::ModRow>*>(&pageRows)}) {
      json::Value q = trade::BuildQuery(apiLang, it, *rs, "online");
      // The query is the body of the search request and part of the fallback link.
      auto enc = json::encode(q);
      FUZZ_CHECK(enc.has_value(), "search query encodes");
      fuzz::parsesBack(*enc, "query");
      const std::string compact = trade::compactJSON(q);
      FUZZ_CHECK(!compact.empty(), "search query encodes compactly");
      fuzz::parsesBack(compact, "compactJSON");
      checkURL(trade::TradeURL("https://example.invalid", "Standard", "", &q));
    }
  }
  (void)isItem;
  return 0;
}
