/*
 * Connects TCP sockets without blocking, then reads and writes them under a TimeLimit, so each
 * wait becomes a bounded poll. Connect resolves the host and tries its addresses in order until
 * one connects before the deadline. ReadExact serves bytes from its receive buffer first. Bytes
 * received beyond a request stay in that buffer, where layers above can see them through Buffered
 * and take them with Consume. Transport failures are thrown as SocketError, connect failures as
 * MySQLError.
 */
#include "access/direct/Socket.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "access/MySQLError.h"

namespace db::direct {
namespace {

namespace net = platform::sockets;

// Size of the receive buffer, and the request size from which ReadExact reads straight into the
// caller's memory.
constexpr size_t kReceiveChunk = 64 * 1024;

// Milliseconds to poll: 0 once the deadline has passed; otherwise the time left rounded down plus
// 1 ms, so the poll does not end just before the deadline (2.4 ms left gives 3). The result is
// capped at the idle limit and at one day, so it fits an int.
int PollTimeoutMs(const TimeLimit& limit) {
  auto now = Clock::now();
  if (now >= limit.deadline) return 0;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(limit.deadline - now) + std::chrono::milliseconds(1);
  left = std::min(left, limit.idle);
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 24 * 3600 * 1000));
}

// Waits for a non-blocking connect; returns 0 or the connect error (a time-out at the deadline).
int WaitConnected(net::Handle socket, Clock::time_point deadline) {
  for (;;) {
    // Only the deadline limits this wait; the idle limit is left at its maximum.
    int r = net::WaitReady(socket, net::Direction::kWrite, PollTimeoutMs({deadline, std::chrono::milliseconds::max()}));
    if (r < 0 && net::Interrupted(net::LastError())) continue;
    if (r < 0) return net::LastError();
    if (r == 0) return net::TimedOutCode();
    return net::PendingConnectError(socket);
  }
}

std::string TransportFailureText(SocketError::Kind kind, int error) {
  switch (kind) {
    case SocketError::kTimeout:
      return "time-out";
    case SocketError::kClosed:
      return "connection closed by the server";
    case SocketError::kSystem:
      break;
  }
  return "system error " + std::to_string(error) + ": " + net::ErrorText(error);
}

}  // namespace

SocketError::SocketError(Kind k, int e) : std::runtime_error(TransportFailureText(k, e)), kind(k), error(e) {}

Socket Socket::Connect(const std::string& host, unsigned port, Clock::time_point deadline) {
  std::string why;
  const std::vector<net::Address> addresses = net::Resolve(host, port, why);
  if (addresses.empty()) throw MySQLError(CR_UNKNOWN_HOST, "unknown server host (" + why + ")");

  int lastError = 0;
  for (const net::Address& a : addresses) {
    net::Handle s = net::OpenNonBlocking(a);
    if (s == net::kInvalid) {
      lastError = net::LastError();
      continue;
    }
    int err = net::StartConnect(s, a);
    if (net::WouldBlock(err)) err = WaitConnected(s, deadline);
    if (err == 0) {
      net::SetNoDelay(s);
      return Socket(s);
    }
    net::Close(s);
    lastError = err;
    // A time-out means the deadline is spent, so the remaining addresses would get no time to
    // connect.
    if (err == net::TimedOutCode()) break;
  }
  throw MySQLError(CR_CONN_HOST_ERROR, net::ErrorText(lastError));
}

Socket::Socket(Socket&& other) noexcept
    : fd_(std::exchange(other.fd_, net::kInvalid)),
      buffer_(std::move(other.buffer_)),
      bufferPos_(other.bufferPos_),
      bufferEnd_(other.bufferEnd_) {}

Socket::~Socket() {
  if (fd_ != net::kInvalid) net::Close(fd_);
}

void Socket::WaitFor(net::Direction direction, const TimeLimit& limit) {
  for (;;) {
    int r = net::WaitReady(fd_, direction, PollTimeoutMs(limit));
    if (r > 0) return;  // errors and hang-ups surface in the recv/send that follows
    if (r == 0) throw SocketError(SocketError::kTimeout);
    if (const int err = net::LastError(); !net::Interrupted(err)) throw SocketError(SocketError::kSystem, err);
  }
}

void Socket::ReadExact(char* dst, size_t n, const TimeLimit& limit) {
  size_t fromBuffer = std::min(n, bufferEnd_ - bufferPos_);
  std::memcpy(dst, buffer_.data() + bufferPos_, fromBuffer);
  bufferPos_ += fromBuffer;
  dst += fromBuffer;
  n -= fromBuffer;
  while (n > 0) {  // the buffer is empty from here on
    // Large reads go straight to the destination; small ones fill the buffer to save calls.
    bool direct = n >= kReceiveChunk;
    if (!direct && buffer_.size() != kReceiveChunk) buffer_.resize(kReceiveChunk);
    std::ptrdiff_t got = net::Receive(fd_, direct ? dst : buffer_.data(), direct ? n : kReceiveChunk);
    // A receive of zero bytes means the peer closed the connection.
    if (got == 0) throw SocketError(SocketError::kClosed);
    if (got < 0) {
      const int err = net::LastError();
      if (net::WouldBlock(err)) {
        WaitFor(net::Direction::kRead, limit);
        continue;
      }
      if (net::Interrupted(err)) continue;
      throw SocketError(SocketError::kSystem, err);
    }
    size_t used = static_cast<size_t>(got);
    if (!direct) {
      // Bytes beyond n stay buffered: asking for 100 and receiving 300 copies 100, sets bufferPos_
      // to 100 and bufferEnd_ to 300, and leaves 200 for Buffered().
      used = std::min(used, n);
      std::memcpy(dst, buffer_.data(), used);
      bufferPos_ = used;
      bufferEnd_ = static_cast<size_t>(got);
    }
    dst += used;
    n -= used;
  }
}

void Socket::WriteAll(std::string_view data, const TimeLimit& limit) {
  while (!data.empty()) {
    std::ptrdiff_t sent = net::Send(fd_, data.data(), data.size());
    if (sent < 0) {
      const int err = net::LastError();
      if (net::WouldBlock(err)) {
        WaitFor(net::Direction::kWrite, limit);
        continue;
      }
      if (net::Interrupted(err)) continue;
      if (net::PeerGone(err)) throw SocketError(SocketError::kClosed);
      throw SocketError(SocketError::kSystem, err);
    }
    // A partial send leaves the rest for the next round.
    data.remove_prefix(static_cast<size_t>(sent));
  }
}

}  // namespace db::direct
