/*
 * Takes an absolute http or https URL apart by hand and returns either its parts or a
 * TransportError. The checks go scheme syntax, characters of the whole URL, kind of scheme,
 * authority, port, and the first that fails decides the error. Only a URL that passes them all has
 * its target built for the wire. No state is kept between calls.
 */
#include "trade/request_url.h"

#include <algorithm>

#include "text/utf8.h"

namespace trade {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

RequestURLCheck refused(TransportErrorKind kind, std::string message) {
  RequestURLCheck out;
  out.error = {kind, std::move(message)};
  return out;
}

RequestURLCheck bad(std::string_view what, std::string_view url) {
  return refused(TransportErrorKind::BadURL, std::string(what) + " \"" + std::string(url) + "\"");
}

// Path and query as sent: the fragment never goes on the wire, and bytes outside ASCII go out
// percent-escaped as UTF-8.
std::string wireTarget(std::string_view rest) {
  // Cut first, so that a '?' inside the fragment is not taken for a query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(rest.size() + 1);
  if (rest.empty() || rest[0] == '?') out += '/';
  // As unsigned char a byte of 0x80 or more compares as such and both hex indexes stay within 0 to
  // 15; 0xE5 becomes "%E5".
  for (unsigned char c : rest) {
    if (c >= 0x80) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

RequestURLCheck checkRequestURL(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0 || !isAlpha(url[0])) return bad("not an absolute URL:", url);
  for (std::size_t i = 0; i < sep; ++i) {
    const char c = url[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return bad("bad scheme in", url);
  }
  // Covers the fragment too, although it is dropped later. Unsigned again, or UTF-8 bytes could be
  // negative and count as control characters.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return bad("blank or control character in", url);
  }
  const std::string scheme = text::asciiLower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") {
    return refused(TransportErrorKind::Network, "unsupported scheme \"" + scheme + "\"");
  }

  const std::size_t authStart = sep + 3;
  std::size_t authEnd = url.find_first_of("/?#", authStart);
  if (authEnd == std::string_view::npos) authEnd = url.size();
  const std::string_view authority = url.substr(authStart, authEnd - authStart);
  // Only the authority is searched, so an '@' in the path or query is accepted.
  if (authority.find('@') != std::string_view::npos) return bad("user information in", url);
  std::string_view host;
  std::string_view portText;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed IPv6 address in", url);
    // "[::1]:8080" gives host "[::1]" and port text "8080"; the colons inside the brackets never
    // count as the port separator.
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return bad("bad authority in", url);
      portText = rest.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    // Without a colon, colon is npos and substr takes the whole authority as the host.
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    if (host.find_first_of("[]") != std::string_view::npos) return bad("bad host in", url);
  }
  if (host.empty()) return bad("no host in", url);

  RequestURL out;
  out.secure = scheme == "https";
  unsigned long port = out.secure ? 443 : 80;
  if (!portText.empty()) {
    // At most five digits reach stoul, so it cannot throw; 65536 to 99999 are left for the range
    // test.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isDigit)) return bad("bad port in", url);
    port = std::stoul(std::string(portText));
    if (port == 0 || port > 65535) return bad("bad port in", url);
  }
  out.port = static_cast<std::uint16_t>(port);
  out.origin = scheme + "://" + std::string(authority);
  out.host = std::string(host);
  out.target = wireTarget(url.substr(authEnd));
  RequestURLCheck check;
  check.url = std::move(out);
  return check;
}

}  // namespace trade
