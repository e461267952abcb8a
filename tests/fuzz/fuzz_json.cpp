// The JSON readers over any bytes: strict reading of files and request bodies (both number
// modes), object reading, reply reading, cache files through store::readJSONFile, numbers and
// record decoding. Whatever a reader accepts must encode, and the encoding must read back
// strictly and encode again to the same bytes (a cached reply is written once and read later).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "store/files.h"

namespace {

std::string cacheFile;

void roundTrip(const json::Value& v, const char* what) {
  // Only a non-finite double fails to encode, and a reader must never make one.
  auto enc = json::encode(v);
  FUZZ_CHECK(enc.has_value(), what);
  json::Value back = fuzz::parsesBack(*enc, what);
  auto again = json::encode(back);
  FUZZ_CHECK(again.has_value(), *enc);
  FUZZ_CHECK(*again == *enc, *enc);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = fuzz::tempDir("json");
  cacheFile = std::string(dir) + "/cache.json";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  json::ParseResult strict = json::parseStrict(in);
  if (strict.value) {
    roundTrip(*strict.value, "parseStrict");
    for (const auto& [k, v] : strict.value->items()) {
      (void)k;
      (void)json::toFloatAny(v);
    }
  } else {
    FUZZ_CHECK(!strict.error.empty(), in);
  }
  json::ParseResult texts = json::parseStrict(in, /*keepNumberText=*/true);
  FUZZ_CHECK(texts.value.has_value() == strict.value.has_value(), in);
  if (texts.value) roundTrip(*texts.value, "parseStrict keepNumberText");

  auto obj = json::parseObject(in);
  FUZZ_CHECK(obj.has_value() == (strict.value && strict.value->is_object()), in);
  if (obj) {
    json::RecordReader r(*obj);
    std::string s;
    bool b = false;
    std::int64_t i = 0;
    std::map<std::string, std::string> m;
    bool present = false;
    r.text("text", s).boolean("enabled", b).integer("min", i).textMap("leagues", m, present);
    (void)r.ok();
  }

  json::ParseResult reply = json::parseReply(in);
  if (reply.value) {
    // A reply goes to a cache file as it came and is read back strictly.
    roundTrip(*reply.value, "parseReply");
  } else {
    FUZZ_CHECK(!reply.error.empty(), in);
  }
  if (strict.value) FUZZ_CHECK(reply.value.has_value(), in);

  (void)json::parseDouble(in);
  (void)json::toFloatAny(json::Value(std::string(in)));
  if (json::parseDouble(in)) (void)json::toFloatAny(json::numberText(in));

  // The same bytes as a cache file.
  if (store::writeFileReplacing(cacheFile, in)) {
    auto file = store::readJSONFile(cacheFile);
    FUZZ_CHECK(file.has_value() == obj.has_value(), in);
  }
  return 0;
}
