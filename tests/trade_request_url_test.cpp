// The request URL check that both transport backends make before they send.
#include <gtest/gtest.h>

#include <string>

#include "trade/request_url.h"

namespace {

// An accepted URL is checked both by its parts and by the text that goes out. The rows vary the
// plain first case: an upper-case scheme with its own port, a query straight after the authority,
// an IPv6 host that falls back to port 443, and a query with text outside ASCII.
TEST(RequestURL, TakesApartWhatBothBackendsSend) {
  struct Case {
    std::string url;
    bool secure;
    std::string host;
    int port;
    // The normalised text: scheme in lower case, an empty path written as "/", the fragment
    // dropped, and no port added where the caller gave none.
    std::string wire;
  };
  const Case cases[] = {
      {"https://www.pathofexile.com/api/trade2/data/leagues", true, "www.pathofexile.com", 443,
       "https://www.pathofexile.com/api/trade2/data/leagues"},
      {"HTTP://127.0.0.1:8123", false, "127.0.0.1", 8123, "http://127.0.0.1:8123/"},
      {"http://[::1]:9000?q=1#top", false, "[::1]", 9000, "http://[::1]:9000/?q=1"},
      {"https://[::1]/x", true, "[::1]", 443, "https://[::1]/x"},
      // The caller's escapes stay; bytes outside ASCII are escaped as UTF-8; the fragment goes.
      {"http://h/fetch/a,b?query=%E6%B8%AC%2B&league=標準#frag", false, "h", 80,
       "http://h/fetch/a,b?query=%E6%B8%AC%2B&league=%E6%A8%99%E6%BA%96"},
  };
  for (const auto& c : cases) {
    const trade::RequestURLCheck check = trade::checkRequestURL(c.url);
    // ASSERT, because the lines below read through check.url, which is empty for a refused URL.
    ASSERT_TRUE(check.url) << c.url << ": " << check.error.message;
    EXPECT_EQ(check.url->secure, c.secure) << c.url;
    EXPECT_EQ(check.url->host, c.host) << c.url;
    EXPECT_EQ(check.url->port, c.port) << c.url;
    EXPECT_EQ(check.url->wire(), c.wire) << c.url;
  }
}

TEST(RequestURL, RefusesWhatCannotBeSent) {
  struct Case {
    std::string url;
    trade::TransportErrorKind kind;
    std::string message;
  };
  using K = trade::TransportErrorKind;
  const Case cases[] = {
      {"", K::BadURL, "not an absolute URL: \"\""},
      {"://no-scheme", K::BadURL, "not an absolute URL: \"://no-scheme\""},
      {"1http://h/", K::BadURL, "not an absolute URL: \"1http://h/\""},
      {"ht_tp://h/", K::BadURL, "bad scheme in \"ht_tp://h/\""},
      {"http://bad host/", K::BadURL, "blank or control character in \"http://bad host/\""},
      {"http://h/\x7f", K::BadURL, "blank or control character in \"http://h/\x7f\""},
      {"http://user@127.0.0.1/", K::BadURL, "user information in \"http://user@127.0.0.1/\""},
      {"http://[::1/", K::BadURL, "unclosed IPv6 address in \"http://[::1/\""},
      {"http://[::1]x/", K::BadURL, "bad authority in \"http://[::1]x/\""},
      {"http://a]b/", K::BadURL, "bad host in \"http://a]b/\""},
      {"http:///path", K::BadURL, "no host in \"http:///path\""},
      {"http://:80/", K::BadURL, "no host in \"http://:80/\""},
      {"http://127.0.0.1:99999/", K::BadURL, "bad port in \"http://127.0.0.1:99999/\""},
      {"http://127.0.0.1:0/", K::BadURL, "bad port in \"http://127.0.0.1:0/\""},
      {"http://127.0.0.1:x/", K::BadURL, "bad port in \"http://127.0.0.1:x/\""},
      {"FTP://127.0.0.1/x", K::Network, "unsupported scheme \"ftp\""},
      {"file:///C:/windows/win.ini", K::Network, "unsupported scheme \"file\""},
  };
  for (const auto& c : cases) {
    const trade::RequestURLCheck check = trade::checkRequestURL(c.url);
    ASSERT_FALSE(check.url) << c.url;
    EXPECT_EQ(check.error.kind, c.kind) << c.url;
    // The message quotes the URL as given, but names an unsupported scheme in lower case.
    EXPECT_EQ(check.error.message, c.message);
  }
}

}  // namespace
