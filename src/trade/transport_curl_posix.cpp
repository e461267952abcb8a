// libcurl backend of the trade transport.
//
// One easy handle per transport, reused for every request under a lock: curl keeps the handle's
// connection cache (and TLS session) across curl_easy_reset, so a search and its fetches travel
// over one kept-alive connection.
#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "trade/request_url.h"
#include "trade/transport.h"

namespace trade {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback never goes through a proxy, whatever the environment says; other hosts follow the
// usual proxy variables.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      list += ',';
      list += v;
      break;
    }
  }
  return list;
}

struct Exchange {
  std::size_t cap = 0;
  TransportResponse resp;
  bool capped = false;      // the body reached the cap; the transfer was cut on purpose
  bool headersDone = false; // the final reply's header block has ended
  bool gotBody = false;
  int blockStatus = 0;      // status of the header block being read
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim (1xx) reply or a redirect hop came before; start afresh.
    ex->resp.header.clear();
    ex->headersDone = false;
    ex->blockStatus = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        ex->blockStatus = ex->blockStatus * 10 + (line[i] - '0');
    }
    return size * n;
  }
  if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    // The header block of a reply curl goes on from (1xx, or a redirect it follows) is not the
    // final reply; a failure after it is still "no reply".
    bool interim = ex->blockStatus / 100 == 1;
    bool redirect = ex->blockStatus / 100 == 3 && ex->resp.header.count("Location") != 0;
    ex->headersDone = !interim && !redirect;
    return size * n;
  }
  addHeaderLine(ex->resp.header, line);
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t len = size * n;
  ex->gotBody = true;
  size_t left = ex->cap - ex->resp.body.size();
  if (len > left) {
    ex->resp.body.append(data, left);
    ex->capped = true;
    return 0;  // stops the transfer: further bytes are not read
  }
  ex->resp.body.append(data, len);
  return len;
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(const TransportOptions& opts) : opts_(opts), noProxy_(noProxyList()) {
    globalInit();
    handle_ = curl_easy_init();
  }
  ~CurlTransport() override {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  TransportResult send(const TransportRequest& req) override {
    TransportResult out;
    RequestURLCheck check = checkRequestURL(req.url);
    if (!check.url) {
      out.error = std::move(check.error);
      return out;
    }
    // The checked form, so that both backends put the same bytes on the wire (curl would send
    // bytes outside ASCII as they are).
    const std::string url = check.url->wire();
    std::lock_guard<std::mutex> lock(mu_);
    if (handle_ == nullptr) {
      out.error = {TransportErrorKind::Network, "curl_easy_init failed"};
      return out;
    }
    CURL* h = handle_;
    curl_easy_reset(h);  // keeps the connection cache

    Exchange ex;
    ex.cap = opts_.maxBodyBytes;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(opts_.timeout.count()));
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy_.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opts_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, opts_.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

    if (req.method == "GET" && !req.body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      if (req.body || req.method == "POST") {
        const std::string& b = req.body ? *req.body : empty_;
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, b.data());
      }
    }

    struct curl_slist* list = nullptr;
    bool hasExpect = false;
    for (const auto& [name, value] : req.headers) {
      std::string line = name;
      line += value.empty() ? ";" : ": ";  // "Name;" sends a header with an empty value
      line += value;
      list = curl_slist_append(list, line.c_str());
      if (canonicalHeaderKey(name) == "Expect") hasExpect = true;
    }
    // No "Expect: 100-continue" round trip before a search body.
    if (!hasExpect) list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(list);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    ex.resp.status = static_cast<int>(status);

    bool replied = status > 0 && (ex.headersDone || ex.gotBody);
    // The deadline passing mid-body is a time-out like one before the reply: the bytes read by
    // then are no reply the caller could use.
    const bool timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    if (rc == CURLE_OK || ex.capped || (replied && !timedOut && rc != CURLE_TOO_MANY_REDIRECTS)) {
      // Any other failure while the body was being read keeps the bytes read so far.
      out.response = std::move(ex.resp);
      return out;
    }
    std::string msg = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    out.error = {rc == CURLE_URL_MALFORMAT ? TransportErrorKind::BadURL : TransportErrorKind::Network,
                 std::move(msg)};
    return out;
  }

 private:
  TransportOptions opts_;
  std::string noProxy_;
  std::string empty_;
  std::mutex mu_;
  CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const TransportOptions& opts) {
  return std::make_unique<CurlTransport>(opts);
}

}  // namespace trade
