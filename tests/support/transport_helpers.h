// Small helpers for tests that drive a trade::Transport directly.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "trade/transport.h"

namespace testsupport {

inline trade::TransportRequest getRequest(const std::string& url) {
  trade::TransportRequest r;
  r.method = "GET";
  r.url = url;
  return r;
}

// The platform transport with a deadline and, optionally, a smaller body cap.
inline std::unique_ptr<trade::Transport> transportWith(std::chrono::milliseconds timeout,
                                                       std::size_t cap = trade::TransportOptions{}.maxBodyBytes) {
  trade::TransportOptions o;
  o.timeout = timeout;
  o.maxBodyBytes = cap;
  return trade::makeTransport(o);
}

}  // namespace testsupport
