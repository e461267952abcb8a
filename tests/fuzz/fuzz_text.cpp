// The Windows clipboard hands item text over as UTF-16: any code units, unpaired surrogates
// included. What fromUtf16 makes of them must be valid UTF-8 that converts back and forth
// unchanged; any bytes through toUtf16 likewise. The text helpers run over the results.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "text/utf8.h"

namespace {

void checkUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    if (text::decodeAt(s, i, len) == text::kInvalid) fuzz::fail("conversion result is valid UTF-8", s);
    i += len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  const std::string utf8 = text::fromUtf16(wide);
  checkUtf8(utf8);
  FUZZ_CHECK(text::fromUtf16(text::toUtf16(utf8)) == utf8, utf8);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string fromBytes = text::fromUtf16(text::toUtf16(bytes));
  checkUtf8(fromBytes);
  FUZZ_CHECK(text::fromUtf16(text::toUtf16(fromBytes)) == fromBytes, fromBytes);

  (void)text::trim(bytes);
  (void)text::codePointCount(bytes);
  (void)text::asciiLower(bytes);
  (void)text::replaceAll(bytes, "\r\n", "\n");
  return 0;
}
