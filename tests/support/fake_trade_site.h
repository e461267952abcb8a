// A fake trade site on loopback for the tests: a real HTTP (or HTTPS) server on 127.0.0.1 at a
// system-chosen port, on its own threads, serving the real replies of the shared data folder
// (leagues, stats, static, search, fetch, with their real rate-limit headers). A test can make a
// path answer anything else (status, headers, body, delay, a slow or cut-off body), and read back
// what the site received: requests per path, TCP connections accepted, the last request.
//
//   FakeTradeSite site;
//   site.on(kSearchPrefix + "Standard", Reply::json(R"({"error":{"message":"x"}})", 400));
//   TradeClient c("intl_en", trade::makeServerTable(site.origin()), cache.path(), transport);
//   ... site.requestCount(kSearchPrefix + "Standard"), site.connectionCount(),
//       site.lastRequest()->body
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/data_files.h"
#include "support/trade_paths.h"

namespace testsupport {

// One answer of the site.
struct Reply {
  int status = 200;
  std::string body;
  // Empty: no Content-Type header. httplib compresses (brotli at its slowest setting) only the
  // exact types "application/json", "text/..." and a few others, so the default is left
  // uncompressed; a test of compressed replies sets "application/json".
  std::string contentType = "application/json; charset=utf-8";
  HeaderList headers;                             // added as given (any case)
  std::chrono::milliseconds delay{0};             // wait before the status line
  // When set, the body goes out in pieces of chunkSize bytes with this pause between them
  // (Content-Length announced up front), so the body alone can outlast a deadline.
  std::chrono::milliseconds chunkDelay{0};
  std::size_t chunkSize = 1024;
  // When set, the connection is cut after this many body bytes although the full
  // Content-Length was announced.
  std::optional<std::size_t> cutAfter;

  static Reply json(std::string body, int status = 200);
  static Reply html(std::string body, int status);
  // Reply::json of a file of the trade data folder (e.g. "search.json"), with the headers of a
  // headers/ file when given (e.g. "search.200.txt").
  static Reply dataFile(const std::string& name, const std::string& headerFile = "");
  // Reply::json of a file of the rates data folder: the real economy overview or bulk exchange
  // reply. Neither is served unless a test asks: a site answers their paths with 404 by default.
  static Reply ratesFile(const std::string& name);
};

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // text after "?", as sent
  HeaderList headers; // as received
  std::string body;

  // First value of the header, name in any case; empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

class FakeTradeSite {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  struct Options {
    std::string lang = "en";  // "zh": the Taiwan stat list and static data
    std::string certFile;     // with keyFile: serve HTTPS
    std::string keyFile;
  };

  FakeTradeSite();
  explicit FakeTradeSite(Options opts);
  ~FakeTradeSite();
  FakeTradeSite(const FakeTradeSite&) = delete;
  FakeTradeSite& operator=(const FakeTradeSite&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https when serving TLS), no trailing slash.
  std::string origin() const;

  // Every request whose path (query aside) equals path gets this reply / the handler's reply,
  // whatever the method. onPrefix: every path starting with prefix (exact matches win).
  void on(const std::string& path, Reply reply);
  void on(const std::string& path, Handler handler);
  void onPrefix(const std::string& prefix, Handler handler);

  // Back to the real replies; counters and recorded requests cleared.
  void reset();

  int requestCount(const std::string& path) const;
  int requestCount() const;  // all paths
  // TCP connections accepted since start (or reset).
  int connectionCount() const;
  std::optional<RecordedRequest> lastRequest(const std::string& path) const;
  std::optional<RecordedRequest> lastRequest() const;

  // Stops the server and joins its threads; waiting replies are woken. Called by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool tls_ = false;
};

// An http origin on loopback where nothing listens (connection refused).
std::string refusedOrigin();

// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost, made
// with the openssl command in dir. Empty paths when openssl failed.
struct TestCertificates {
  std::string caFile, certFile, keyFile;
  bool ok() const { return !caFile.empty(); }
};
TestCertificates makeTestCertificates(const std::string& dir);

}  // namespace testsupport
