#include "trade/transport.h"

namespace trade {

namespace {

// RFC 7230 token characters; a name with anything else is left as received.
bool isTokenByte(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string canonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = (c == '-');
  }
  return out;
}

void addHeader(HeaderMap& h, std::string_view name, std::string_view value) {
  h[canonicalHeaderKey(name)].emplace_back(value);
}

std::optional<std::string> headerGet(const HeaderMap& h, std::string_view name) {
  auto it = h.find(canonicalHeaderKey(name));
  if (it == h.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

}  // namespace trade
