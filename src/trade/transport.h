// The HTTPS client under every trade-site exchange, behind one small interface so that the
// platform backend (libcurl elsewhere, WinHTTP on Windows) is chosen by the build.
//
// One Transport serves one TradeClient and keeps its connections alive between requests, so a
// search and its fetches pay for one TLS handshake. send() may be called from several threads;
// a backend serialises its requests internally.
#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trade {

// Reply headers by canonical name ("Content-Type", "X-Rate-Limit-Ip"), every value of a name in
// the order received. Names that differ only in case are merged under one canonical key.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// The canonical form of a header name: the first letter and every letter after a "-" upper case,
// the rest lower case ("x-rate-limit-ip" -> "X-Rate-Limit-Ip"). A name holding a byte that is not
// a token character (a blank, for instance) is returned unchanged.
std::string canonicalHeaderKey(std::string_view name);

// Adds one received header line value under the canonical form of name.
void addHeader(HeaderMap& h, std::string_view name, std::string_view value);

// Adds one received header line ("Name: value", with or without its line ending): the blanks
// around name and value are dropped; a line without a colon or without a name adds nothing.
void addHeaderLine(HeaderMap& h, std::string_view line);

// The first value of the header (name in any case); nullopt when the reply has none.
std::optional<std::string> headerGet(const HeaderMap& h, std::string_view name);

struct TransportOptions {
  // Total time allowed for one request: connect, send, headers and body together.
  std::chrono::milliseconds timeout{20000};
  // Body bytes kept; bytes past the cap are not read.
  std::size_t maxBodyBytes = 64u * 1024u * 1024u;
  // A certificate authority (PEM file) to trust, for tests against a local TLS server; whether
  // the system's store is still consulted beside it is the backend's affair. Empty: the system's
  // store alone. Verification itself is never switched off.
  std::string caFile;
};

struct TransportRequest {
  std::string method;               // "GET", "POST", ...
  std::string url;                  // absolute http:// or https:// URL
  std::optional<std::string> body;  // none: no body is sent
  // Sent in this order; names are unique (the caller has merged them).
  std::vector<std::pair<std::string, std::string>> headers;
};

struct TransportResponse {
  int status = 0;
  HeaderMap header;
  std::string body;  // at most maxBodyBytes; a failure while reading keeps what was read
};

enum class TransportErrorKind {
  BadURL,   // the URL cannot be made into a request (not absolute, no host, bad characters)
  Network,  // no reply: connection, TLS, time-out, unsupported scheme
};

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::Network;
  std::string message;  // the backend's own description of the failure
};

struct TransportResult {
  std::optional<TransportResponse> response;  // set when a reply (any status) arrived
  TransportError error;                       // meaningful when response is empty
  bool ok() const { return response.has_value(); }
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportResult send(const TransportRequest& req) = 0;

  // Opens a connection to origin (scheme and host, no trailing slash) and leaves it in the
  // backend's pool for the next send(). The default sends HEAD / and drops the reply: a request
  // the pool keeps alive like any other (curl does not reuse a CONNECT_ONLY connection for later
  // transfers), outside the site's API and its rate limits. Failures are not reported; the next
  // send() connects as it would have anyway.
  virtual void warm(const std::string& origin);
};

// The platform's backend (transport_curl_posix.cpp, transport_winhttp_win32.cpp).
std::unique_ptr<Transport> makeTransport(const TransportOptions& opts = {});

}  // namespace trade
