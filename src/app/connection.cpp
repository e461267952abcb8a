/*
 * Bounds how long and how large a request head may be before cpp-httplib parses it. readHead
 * collects socket bytes in a buffer and has the scanner look for the empty line after each chunk.
 * Once it succeeds, read first replays that buffer from its start, head included, then goes to the
 * socket. One deadline field serves both phases, so readHead must run before each request is read.
 * All socket waits go through one select wrapper.
 */
#include "app/connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/utf8.h"

namespace app {

namespace {

// "Origin:" with nothing but blanks after the colon (name in any case, as cpp-httplib matches).
bool isEmptyOriginLine(std::string_view line) {
  constexpr std::string_view kName = "origin:";
  if (line.size() < kName.size() || text::asciiLower(line.substr(0, kName.size())) != kName) return false;
  return line.substr(kName.size()).find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

void HeadScan::advance(std::string_view received, const ServerLimits& limits) {
  if (state != State::Incomplete) return;
  // Bytes past the limit are not looked at, so an end of block lying beyond it does not count.
  const std::size_t end = std::min(received.size(), limits.maxHeaderBytes);
  for (; pos_ < end; ++pos_) {
    if (received[pos_] != '\n') continue;
    std::string_view line = received.substr(lineStart_, pos_ - lineStart_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lineStart_ = pos_ + 1;
    // An empty line before any other line does not end the block; it is counted as the first line.
    if (line.empty() && lines_ > 0) {
      state = State::Complete;
      length = pos_ + 1;
      return;
    }
    ++lines_;
    if (lines_ > limits.maxHeaders + 1) {
      state = State::TooLarge;
      return;
    }
    if (lines_ > 1 && isEmptyOriginLine(line)) emptyOrigin = true;
  }
  // A block whose last byte is exactly the last one allowed has already returned as Complete
  // above.
  if (pos_ >= limits.maxHeaderBytes) state = State::TooLarge;
}

bool waitSocket(socket_t sock, bool forWrite, std::chrono::milliseconds timeout) {
#if !defined(_WIN32)
  // FD_SET with a number outside this range would write outside the set.
  if (sock < 0 || sock >= FD_SETSIZE) return false;
#endif
  const auto ms = std::max<std::chrono::milliseconds::rep>(timeout.count(), 0);
  for (;;) {
    // select overwrites the set and may change the timeout, so both are built anew on each pass.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sock, &set);
    timeval tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(ms / 1000);
    // 1500 ms becomes 1 s and 500000 us.
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>((ms % 1000) * 1000);
    const int r = ::select(static_cast<int>(sock + 1), forWrite ? nullptr : &set, forWrite ? &set : nullptr,
                           nullptr, &tv);
#if !defined(_WIN32)
    // An interrupted wait starts again with the whole time: only signals the process ignores
    // arrive here, and rarely.
    if (r < 0 && errno == EINTR) continue;
#endif
    // A connection closed by the peer also counts as readable; only a read tells the two apart.
    return r > 0;
  }
}

void sendAndForget(socket_t sock, int status, std::string_view reason) {
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (waitSocket(sock, true, std::chrono::milliseconds(0))) {
    httplib::detail::send_socket(sock, reply.data(), reply.size(), CPPHTTPLIB_SEND_FLAGS);
  }
}

GuardedStream::GuardedStream(socket_t sock, std::chrono::milliseconds writeTimeout)
    : sock_(sock), writeTimeout_(writeTimeout) {}

bool GuardedStream::readHead(const ServerLimits& limits) {
  // What the previous request left unread (a pipelined request) starts the next block.
  buf_.erase(0, off_);
  off_ = 0;
  scan_ = HeadScan{};
  deadline_ = Clock::now() + limits.headDeadline;
  char chunk[4096];
  for (;;) {
    scan_.advance(buf_, limits);
    if (scan_.state == HeadScan::State::Complete) break;
    if (scan_.state == HeadScan::State::TooLarge) return false;
    // Computed anew for each chunk from a fixed deadline, so slow single bytes cannot prolong the
    // wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0 || !waitSocket(sock_, false, left)) return false;
    const ssize_t n = httplib::detail::read_socket(sock_, chunk, sizeof chunk, CPPHTTPLIB_RECV_FLAGS);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
  deadline_ = Clock::now() + limits.bodyDeadline;
  return true;
}

bool GuardedStream::is_readable() const {
  if (off_ < buf_.size()) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  return left.count() > 0 && waitSocket(sock_, false, left);
}

bool GuardedStream::is_writable() const {
  if (!waitSocket(sock_, true, writeTimeout_)) return false;
  // Still open: nothing to read, or something that is not the end of the connection.
  if (!waitSocket(sock_, false, std::chrono::milliseconds(0))) return true;
  char c;
  // Peeking leaves the byte in the socket for the next read; 0 means the peer closed.
  return httplib::detail::read_socket(sock_, &c, 1, MSG_PEEK) > 0;
}

ssize_t GuardedStream::read(char* ptr, size_t size) {
  if (off_ < buf_.size()) {
    // May return less than asked: with 300 bytes buffered and 4096 wanted, it gives 300 without
    // touching the socket.
    const std::size_t n = std::min(size, buf_.size() - off_);
    std::memcpy(ptr, buf_.data() + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }
  if (!is_readable()) return -1;
  return httplib::detail::read_socket(sock_, ptr, size, CPPHTTPLIB_RECV_FLAGS);
}

ssize_t GuardedStream::write(const char* ptr, size_t size) {
  // The timeout applies to each call, not to the whole reply.
  if (!waitSocket(sock_, true, writeTimeout_)) return -1;
  return httplib::detail::send_socket(sock_, ptr, size, CPPHTTPLIB_SEND_FLAGS);
}

void GuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip.clear();
  port = 0;
}

void GuardedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip.clear();
  port = 0;
}

}  // namespace app
