// WinHTTP backend of the trade transport: the system's TLS and certificate store, synchronous calls
// under one lock.
//
// One session for the transport and one connect handle per origin, both kept for its life:
// WinHTTP pools kept-alive connections inside the session, so a search and its fetches share one
// connection and one TLS handshake.
//
// WinHTTP has no total time-out, and closing a handle from another thread does not reliably
// abort a blocked call (not under Wine, at least). The deadline is therefore built from
// per-phase time-outs: before each blocking call (send, wait for the headers, each wait for body
// bytes) every time-out is set to the time that remains.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "text/utf8.h"
#include "trade/request_url.h"
#include "trade/transport.h"

namespace trade {

namespace {

using Clock = std::chrono::steady_clock;

// WSAETIMEDOUT: Wine reports the response time-out with the socket error instead of 12002.
constexpr DWORD kSocketTimedOut = 10060;

bool isTimeout(DWORD err) { return err == ERROR_WINHTTP_TIMEOUT || err == kSocketTimedOut; }

bool isCertificateError(DWORD err) {
  switch (err) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return true;
    default:
      return false;
  }
}

// The system's text for a WinHTTP or Windows error code, in UTF-8; empty when it has none.
std::string systemText(DWORD err) {
  wchar_t* buf = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  HMODULE winhttp = nullptr;
  if (err >= WINHTTP_ERROR_BASE && err <= WINHTTP_ERROR_LAST) {
    winhttp = GetModuleHandleW(L"winhttp.dll");
    if (winhttp != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  const DWORD n = FormatMessageW(flags, winhttp, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) out = text::fromWide(std::wstring_view(buf, n));
  if (buf != nullptr) LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

// The message of a failed call; time-outs and certificate failures say so in words the caller
// (and a user reading the status line) recognise whatever the system's language.
std::string describe(const char* what, DWORD err, std::chrono::milliseconds timeout) {
  if (isTimeout(err)) {
    return std::string(what) + ": request timed out after " + std::to_string(timeout.count()) + " ms";
  }
  std::string msg = std::string(what) + ": WinHTTP error " + std::to_string(err);
  if (isCertificateError(err)) msg += " (server certificate not accepted)";
  if (std::string text = systemText(err); !text.empty()) msg += ": " + text;
  return msg;
}

struct HandleCloser {
  HINTERNET h = nullptr;
  explicit HandleCloser(HINTERNET handle) : h(handle) {}
  ~HandleCloser() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
};

// A checked request URL in the wide texts WinHTTP takes.
struct WideURL {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

WideURL wideURL(const RequestURL& url) {
  return {url.secure, text::toWide(url.host), static_cast<INTERNET_PORT>(url.port), text::toWide(url.target)};
}

// The final reply's header block (WinHTTP keeps only that one) as a header map.
HeaderMap readHeaders(HINTERNET req) {
  HeaderMap out;
  DWORD size = 0;
  WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return out;
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1);
  if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return out;
  }
  const std::string raw = text::fromWide(std::wstring_view(buf.data(), size / sizeof(wchar_t)));
  std::size_t pos = raw.find('\n');  // the status line comes first
  while (pos != std::string::npos && pos + 1 < raw.size()) {
    const std::size_t start = pos + 1;
    pos = raw.find('\n', start);
    addHeaderLine(out, std::string_view(raw).substr(start, (pos == std::string::npos ? raw.size() : pos) - start));
  }
  return out;
}

class WinHttpTransport final : public Transport {
 public:
  explicit WinHttpTransport(const TransportOptions& opts) : opts_(opts) {
    session_ = WinHttpOpen(L"Orrelin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (session_ == nullptr) {
      openError_ = GetLastError();
      return;
    }
    // TLS 1.2 and 1.3; systems that do not know 1.3 refuse the pair and get 1.2 alone.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    // gzip and deflate decoded by WinHTTP itself (Windows 8.1 on). Where the option is missing no
    // Accept-Encoding is offered, so replies arrive plain.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(session_, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
  }

  ~WinHttpTransport() override {
    for (auto& [key, h] : connections_) WinHttpCloseHandle(h);
    if (session_ != nullptr) WinHttpCloseHandle(session_);
  }
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  TransportResult send(const TransportRequest& req) override {
    const Clock::time_point deadline = Clock::now() + opts_.timeout;
    TransportResult out;
    RequestURLCheck check = checkRequestURL(req.url);
    if (!check.url) {
      out.error = std::move(check.error);
      return out;
    }
    const WideURL url = wideURL(*check.url);
    if (req.method.empty() || req.method.find_first_of(" \t\r\n") != std::string::npos) {
      out.error = {TransportErrorKind::BadURL, "bad method \"" + req.method + "\""};
      return out;
    }

    std::lock_guard<std::mutex> lock(mu_);
    if (session_ == nullptr) {
      out.error = {TransportErrorKind::Network, describe("WinHttpOpen", openError_, opts_.timeout)};
      return out;
    }
    HINTERNET connect = connection(url);
    if (connect == nullptr) {
      out.error = {TransportErrorKind::Network, describe("WinHttpConnect", GetLastError(), opts_.timeout)};
      return out;
    }

    // The URL is sent exactly as given: escaped by the caller, the bytes outside ASCII by the check.
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (url.secure) flags |= WINHTTP_FLAG_SECURE;
    const std::wstring method = text::toWide(req.method);
    HandleCloser request(WinHttpOpenRequest(connect, method.c_str(), url.pathAndQuery.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (request.h == nullptr) {
      out.error = {TransportErrorKind::Network, describe("WinHttpOpenRequest", GetLastError(), opts_.timeout)};
      return out;
    }
    // The trade site's cookies are never kept or sent.
    DWORD disable = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    // Certificate checks stay as the system does them: no security flags are ever relaxed.

    for (const auto& [name, value] : req.headers) {
      // ADD|REPLACE: the caller's User-Agent (say) takes the place of the session's.
      const std::wstring line = text::toWide(name + ": " + value);
      WinHttpAddRequestHeaders(request.h, line.c_str(), static_cast<DWORD>(line.size()),
                               WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }

    const std::string* body = req.body ? &*req.body : nullptr;
    if (!setPhaseTimeouts(request.h, deadline)) return timedOut(out);
    const DWORD bodyLen = body != nullptr ? static_cast<DWORD>(body->size()) : 0;
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            body != nullptr ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, bodyLen,
                            bodyLen, 0)) {
      return failed(out, "WinHttpSendRequest", GetLastError());
    }
    if (!setPhaseTimeouts(request.h, deadline)) return timedOut(out);
    if (!WinHttpReceiveResponse(request.h, nullptr)) {
      return failed(out, "WinHttpReceiveResponse", GetLastError());
    }

    TransportResponse resp;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return failed(out, "WinHttpQueryHeaders", GetLastError());
    }
    resp.status = static_cast<int>(status);
    resp.header = readHeaders(request.h);
    // The deadline passing mid-body is a time-out like one before the reply; any other failure
    // while the body was read keeps the bytes read so far.
    if (const DWORD err = readBody(request.h, deadline, resp.body); isTimeout(err)) {
      return failed(out, "WinHttpReadData", err);
    }
    out.response = std::move(resp);
    return out;
  }

 private:
  // The kept connect handle of the URL's origin, made on first use; null on failure.
  HINTERNET connection(const WideURL& url) {
    auto key = std::make_tuple(url.secure, url.host, url.port);
    if (auto it = connections_.find(key); it != connections_.end()) return it->second;
    HINTERNET h = WinHttpConnect(session_, url.host.c_str(), url.port, 0);
    if (h != nullptr) connections_.emplace(std::move(key), h);
    return h;
  }

  // Every time-out of the request set to the time left; false when none is left. WinHTTP takes
  // whole milliseconds, and 0 would mean "no time-out", so the least is 1.
  static bool setPhaseTimeouts(HINTERNET req, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
    WinHttpSetTimeouts(req, ms, ms, ms, ms);
    // The wait for the reply's headers has an option of its own; Wine honours only this one.
    DWORD wait = static_cast<DWORD>(ms);
    WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    return true;
  }

  // Reads the body up to the cap or the deadline; bytes past the cap are not read. 0 when the
  // body ended (or reached the cap), else the error that stopped it (ERROR_WINHTTP_TIMEOUT when
  // the deadline passed between reads).
  DWORD readBody(HINTERNET req, Clock::time_point deadline, std::string& body) const {
    std::vector<char> buf;
    while (body.size() < opts_.maxBodyBytes) {
      if (!setPhaseTimeouts(req, deadline)) return ERROR_WINHTTP_TIMEOUT;
      DWORD avail = 0;
      if (!WinHttpQueryDataAvailable(req, &avail)) return GetLastError();
      if (avail == 0) return 0;
      const std::size_t left = opts_.maxBodyBytes - body.size();
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>({avail, left, 1u << 20}));
      buf.resize(want);
      DWORD got = 0;
      if (!WinHttpReadData(req, buf.data(), want, &got)) return GetLastError();
      if (got == 0) return 0;
      body.append(buf.data(), got);
    }
    return 0;
  }

  TransportResult& failed(TransportResult& out, const char* what, DWORD err) const {
    out.error = {TransportErrorKind::Network, describe(what, err, opts_.timeout)};
    return out;
  }
  TransportResult& timedOut(TransportResult& out) const {
    return failed(out, "request", ERROR_WINHTTP_TIMEOUT);
  }

  TransportOptions opts_;
  std::mutex mu_;
  HINTERNET session_ = nullptr;
  DWORD openError_ = 0;
  std::map<std::tuple<bool, std::wstring, INTERNET_PORT>, HINTERNET> connections_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const TransportOptions& opts) {
  return std::make_unique<WinHttpTransport>(opts);
}

}  // namespace trade
