// config.json as it may be found in the cache folder: any bytes. The settings it yields must be
// written back and read again to the same settings (the program rewrites the file it read).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/config.h"
#include "fuzz_common.h"

namespace {

bool same(const app::Config& a, const app::Config& b) {
  return a.Server == b.Server && a.Leagues == b.Leagues && a.Watch == b.Watch && a.AutoSearch == b.AutoSearch &&
         a.Status == b.Status && a.MinPercent == b.MinPercent && a.ResultCount == b.ResultCount &&
         a.AdvancedCopy == b.AdvancedCopy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto cfg = app::configFromText(in);
  if (!cfg) return 0;
  for (int indent : {0, 2}) {
    const std::string text = app::encodeConfig(*cfg, indent);
    fuzz::parsesBack(text, "encodeConfig");
    auto again = app::configFromText(text);
    FUZZ_CHECK(again.has_value(), text);
    FUZZ_CHECK(same(*cfg, *again), text);
  }
  return 0;
}
