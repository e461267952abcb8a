// The one check of a request URL that both transport backends make before they send, so that
// libcurl and WinHTTP accept and refuse the same URLs with the same messages. The libraries'
// own parsers differ: WinHttpCrackUrl takes blanks in the host and calls every other scheme
// "unrecognised", curl takes user information.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trade/transport.h"

namespace trade {

// An absolute http or https URL taken apart.
struct RequestURL {
  std::string origin;      // scheme (lower case), "://" and the authority as written
  bool secure = false;     // https
  std::string host;        // as written; an IPv6 address keeps its brackets
  std::uint16_t port = 0;  // the scheme's default when the URL names none
  // Path and query as they go on the wire: "/" at least, no fragment, bytes outside ASCII
  // percent-escaped as UTF-8, everything else as the caller escaped it.
  std::string target;

  // The URL as it goes on the wire: origin and target.
  std::string wire() const { return origin + target; }
};

struct RequestURLCheck {
  std::optional<RequestURL> url;
  // When url is empty: BadURL for a URL that cannot be made into a request (not absolute, blanks
  // or control characters, user information, no host, a bad port), Network for a well-formed URL
  // of another scheme, which is as unreachable as a host that does not answer.
  TransportError error;
};

RequestURLCheck checkRequestURL(std::string_view url);

}  // namespace trade
