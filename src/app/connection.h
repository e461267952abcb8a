// One connection of the local server as this program serves it: bounded in time and size before
// cpp-httplib sees a request. cpp-httplib's own socket stream restarts its read time-out with every
// byte and reads headers without a count or total size; this layer gives the request line and
// headers one deadline, the body another, caps the header block, and hands cpp-httplib a stream
// that replays the checked header block and then reads the body under its deadline.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <httplib.h>

namespace app {

struct ServerLimits {
  // Open at once, event streams included: enough for 200 busy clients beside 64 pages, and far
  // below the 1024 descriptors a process gets by default (and the FD_SETSIZE of select).
  std::size_t maxConnections = 512;
  std::chrono::milliseconds headDeadline{10000};  // request line and headers, whatever the trickle
  std::chrono::milliseconds bodyDeadline{10000};  // the body, from the end of the headers
  std::size_t maxHeaders = 100;                  // header lines after the request line
  std::size_t maxHeaderBytes = 65536;            // request line, headers and the blank line
};

// The header block of one request as its bytes arrive: it ends at the first empty line. Each
// call looks only at the bytes added since the last, so a block sent a byte at a time costs no
// more than one sent at once.
struct HeadScan {
  enum class State { Incomplete, Complete, TooLarge } state = State::Incomplete;
  std::size_t length = 0;    // bytes of the block, empty line included, once Complete
  bool emptyOrigin = false;  // an "Origin:" line without a value (cpp-httplib drops such lines)

  // received holds the block from its first byte on (and maybe more after it). More than
  // limits.maxHeaders header lines, or limits.maxHeaderBytes bytes without the end, is TooLarge.
  void advance(std::string_view received, const ServerLimits& limits);

 private:
  std::size_t pos_ = 0;        // bytes looked at
  std::size_t lineStart_ = 0;  // where the current line begins
  std::size_t lines_ = 0;      // complete lines so far, the request line included
};

// The socket of one connection under the deadlines. Reads come first from what was received
// with the header block, then from the socket while the current deadline lasts; writes and the
// liveness test behave as cpp-httplib's own stream does.
class GuardedStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  GuardedStream(socket_t sock, std::chrono::milliseconds writeTimeout);

  // Reads the next request's header block under the head deadline; true when it is complete and
  // within the limits (scan() tells which, either way). The body deadline starts when it returns.
  bool readHead(const ServerLimits& limits);
  const HeadScan& scan() const { return scan_; }
  // True when bytes of a next request already arrived with this one.
  bool hasBuffered() const { return off_ < buf_.size(); }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  // The addresses are not looked up: no route uses them.
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  std::chrono::milliseconds writeTimeout_;
  Clock::time_point deadline_;
  std::string buf_;  // received and not yet read by cpp-httplib
  std::size_t off_ = 0;
  HeadScan scan_;
};

// Waits until the socket can be read (or written) or the time runs out; false then, or on error.
// select() comes with cpp-httplib's system headers on both systems; a socket number beyond
// FD_SETSIZE (a process with over a thousand descriptors) reads as not ready, as cpp-httplib
// itself refuses such a socket.
bool waitSocket(socket_t sock, bool forWrite, std::chrono::milliseconds timeout);

// Writes a short reply with Connection: close, as far as the socket takes it without waiting.
void sendAndForget(socket_t sock, int status, std::string_view reason);

}  // namespace app
