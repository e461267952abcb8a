/*
 * Turns raw header text into the HeaderMap a backend fills, and looks values up in it. A received
 * line is split at its colon, trimmed, and stored under its canonical name; lookup canonicalises
 * the same way, so a query in any case meets the stored key. The default warm-up also lives here
 * and goes through the backend's own send().
 */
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

// HTTP's optional white space around a name or value, and the line ending.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string canonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    // Traced on "x-RATE-ip": x is raised, R stays after the dash, ATE is lowered and i is raised,
    // giving "X-Rate-Ip".
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = (c == '-');
  }
  return out;
}

void addHeader(HeaderMap& h, std::string_view name, std::string_view value) {
  h[canonicalHeaderKey(name)].emplace_back(value);
}

void addHeaderLine(HeaderMap& h, std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = trimBlanks(line.substr(0, colon));
  if (name.empty()) return;
  addHeader(h, name, trimBlanks(line.substr(colon + 1)));
}

void Transport::warm(const std::string& origin) {
  TransportRequest head;
  head.method = "HEAD";
  head.url = origin + "/";
  // The result is dropped, so a failed warm-up goes unnoticed here.
  send(head);
}

std::optional<std::string> headerGet(const HeaderMap& h, std::string_view name) {
  auto it = h.find(canonicalHeaderKey(name));
  if (it == h.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

}  // namespace trade
