/*
 * Wraps POSIX sockets behind a handle interface. Resolve turns a host and port into raw sockaddr
 * bytes, which OpenNonBlocking and StartConnect consume. A connect left pending is finished by
 * WaitReady for writing, then PendingConnectError. Errors travel as errno values, sorted by the
 * predicate helpers.
 */
#include "platform/Sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform::sockets {

int LastError() { return errno; }

std::string ErrorText(int code) { return std::strerror(code); }

// EINPROGRESS counts too, so a non-blocking connect that has not finished is treated like any
// other would-block.
bool WouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS; }
bool Interrupted(int code) { return code == EINTR; }
bool PeerGone(int code) { return code == EPIPE || code == ECONNRESET; }
int TimedOutCode() { return ETIMEDOUT; }

std::vector<Address> Resolve(const std::string& host, unsigned port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG returns only the address families the machine has an address configured for, so
  // no IPv6 address is offered on an IPv4-only host.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (gai != 0) {
    error = gai_strerror(gai);
    return {};
  }
  // Ownership is taken only after the success check, so freeaddrinfo runs on every later return;
  // each Address copies the sockaddr bytes out before the list is freed.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  std::vector<Address> addresses;
  for (addrinfo* a = found; a; a = a->ai_next)
    addresses.push_back({a->ai_family, std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen)});
  return addresses;
}

Handle OpenNonBlocking(const Address& address) {
  return socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int StartConnect(Handle socket, const Address& address) {
  const auto* a = reinterpret_cast<const sockaddr*>(address.bytes.data());
  // Returns 0 on immediate success, otherwise the errno, such as EINPROGRESS for a connect still
  // pending on the non-blocking socket.
  return connect(static_cast<int>(socket), a, static_cast<socklen_t>(address.bytes.size())) == 0 ? 0 : errno;
}

int PendingConnectError(Handle socket) {
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR holds the outcome of the pending connect; a failed getsockopt reports its own errno
  // instead.
  if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void SetNoDelay(Handle socket) {
  int one = 1;
  setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void Close(Handle socket) { close(static_cast<int>(socket)); }

std::ptrdiff_t Receive(Handle socket, char* buffer, size_t size) {
  return recv(static_cast<int>(socket), buffer, size, 0);
}

std::ptrdiff_t Send(Handle socket, const char* data, size_t size) {
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
  return send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
}

int WaitReady(Handle socket, Direction direction, int timeoutMs) {
  pollfd p{static_cast<int>(socket), static_cast<short>(direction == Direction::kRead ? POLLIN : POLLOUT), 0};
  return poll(&p, 1, timeoutMs);
}

Handle ListenOnLoopback(unsigned& port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is left at 0 so bind picks a free ephemeral port, which is read back through
  // getsockname.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) close(s);
    return kInvalid;
  }
  port = ntohs(a.sin_port);
  return s;
}

Handle Accept(Handle listener) {
  const int s = accept(static_cast<int>(listener), nullptr, nullptr);
  return s < 0 ? kInvalid : s;
}

void SetReceiveTimeout(Handle socket, std::chrono::milliseconds timeout) {
  // Splits the milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
  timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void ShutdownWrite(Handle socket) { shutdown(static_cast<int>(socket), SHUT_WR); }

// Shutting a listener down releases an accept() blocked on it; the handle stays for Close().
void StopListening(Handle& listener) { shutdown(static_cast<int>(listener), SHUT_RDWR); }

}  // namespace platform::sockets
