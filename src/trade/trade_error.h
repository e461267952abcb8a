// TradeError, the error of every trade-site failure, and Result<T>, the value-or-error that the
// trade module hands back instead of throwing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trade {

// Kinds a TradeError carries; the page keys its status line on them.
inline constexpr std::string_view kKindRateLimit = "rate_limit";
inline constexpr std::string_view kKindNetwork = "network";
inline constexpr std::string_view kKindCloudflare = "cloudflare";
inline constexpr std::string_view kKindError = "error";

struct TradeError {
  std::string Message;        // shown to the user, Traditional Chinese
  std::string Kind;           // "rate_limit", "network", "cloudflare", "error"
  std::int64_t RetryAfter = 0;  // seconds; rate_limit only
  std::string FallbackURL;    // web search link for the same query; set by the price check

  const std::string& Error() const { return Message; }

  // {"message":...,"kind":...[,"retry_after":n][,"fallback_url":...]} in field order.
  std::string toJSON() const;
};

// A TradeError stays itself; any other error's text becomes a TradeError of kind "error".
inline TradeError asTradeError(const TradeError& e) { return e; }
inline TradeError asTradeError(std::string_view message) {
  return TradeError{std::string(message), std::string(kKindError), 0, {}};
}

// Value or TradeError. ok() tells which; the value is reached with * and ->.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}        // NOLINT: implicit by design
  Result(TradeError error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }

  // Meaningful when !ok().
  const TradeError& error() const { return error_; }

 private:
  std::optional<T> value_;
  TradeError error_;
};

}  // namespace trade
