/*
 * Implements the platform socket calls on Winsock, casting each Handle to and from SOCKET. Winsock
 * starts once, on first use, in the calls that create sockets or resolve names; if it fails to
 * start, those calls fail every time. Errors come back as Winsock codes, either returned or left
 * for LastError, and WouldBlock, Interrupted, PeerGone and TimedOutCode classify them. A connect
 * takes four steps: OpenNonBlocking, StartConnect, WaitReady for writing, then
 * PendingConnectError.
 */
#include "platform/Sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "platform/windows/SystemErrorText.h"

namespace platform::sockets {
namespace {

// Winsock must be started before any other call; it stays up for the life of the process.
bool Started() {
  // A function-local static runs WSAStartup at most once, even across threads, and a failed start
  // is never retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Native(Handle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

int LastError() { return WSAGetLastError(); }

std::string ErrorText(int code) { return windows::SystemErrorText(static_cast<unsigned long>(code)); }

// A non-blocking connect reports WSAEWOULDBLOCK where POSIX says EINPROGRESS.
bool WouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool Interrupted(int code) { return code == WSAEINTR; }
bool PeerGone(int code) { return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAESHUTDOWN; }
int TimedOutCode() { return WSAETIMEDOUT; }

std::vector<Address> Resolve(const std::string& host, unsigned port, std::string& error) {
  if (!Started()) {
    error = "the system's socket layer cannot start";
    return {};
  }
  addrinfo hints{};
  // AF_UNSPEC asks for IPv4 and IPv6 alike, and AI_ADDRCONFIG leaves out families the machine has
  // no address for.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  // The port goes in as a decimal service string, so 3306 becomes "3306". On failure, error is set
  // and the list is empty; on success, error is left untouched.
  const int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (gai != 0) {
    error = ErrorText(gai);
    return {};
  }
  // Frees the list on every return path, including a throw from push_back.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  std::vector<Address> addresses;
  for (addrinfo* a = found; a; a = a->ai_next)
    addresses.push_back({a->ai_family, std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen)});
  return addresses;
}

Handle OpenNonBlocking(const Address& address) {
  if (!Started()) return kInvalid;
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes.
  const SOCKET s = WSASocketW(address.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kInvalid;
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    // The error is saved and restored around closesocket, so LastError reports why FIONBIO failed
    // rather than anything from the close.
    const int err = WSAGetLastError();
    closesocket(s);
    WSASetLastError(err);
    return kInvalid;
  }
  return static_cast<Handle>(s);
}

int StartConnect(Handle socket, const Address& address) {
  const auto* a = reinterpret_cast<const sockaddr*>(address.bytes.data());
  // Returns 0 when connected at once; otherwise the Winsock code, where WouldBlock marks a connect
  // still in progress.
  return connect(Native(socket), a, static_cast<int>(address.bytes.size())) == 0 ? 0 : WSAGetLastError();
}

int PendingConnectError(Handle socket) {
  int err = 0;
  int len = sizeof err;
  if (getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    return WSAGetLastError();
  // SO_ERROR holds the outcome of a pending connect: 0 once it succeeded, otherwise its error
  // code.
  return err;
}

void SetNoDelay(Handle socket) {
  BOOL one = TRUE;
  setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void Close(Handle socket) { closesocket(Native(socket)); }

// Winsock takes an int size: larger requests move in parts, as a short read or write does anyway.
constexpr size_t kMaxCall = 1 << 30;

std::ptrdiff_t Receive(Handle socket, char* buffer, size_t size) {
  // Example: a 3 GiB request is cut to 1 GiB (1 << 30), which fits an int, and the caller sees a
  // short count.
  const int n = recv(Native(socket), buffer, static_cast<int>(size < kMaxCall ? size : kMaxCall), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

std::ptrdiff_t Send(Handle socket, const char* data, size_t size) {
  const int n = send(Native(socket), data, static_cast<int>(size < kMaxCall ? size : kMaxCall), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

// select() rather than WSAPoll(): WSAPoll does not report a refused connect on every Windows
// version. A failed connect shows in the exception set, so it counts as ready for writing.
int WaitReady(Handle socket, Direction direction, int timeoutMs) {
  fd_set main;
  fd_set failed;
  FD_ZERO(&main);
  FD_ZERO(&failed);
  FD_SET(Native(socket), &main);
  FD_SET(Native(socket), &failed);
  // Example: 2500 ms gives 2 s and 500000 µs.
  timeval tv{timeoutMs / 1000, timeoutMs % 1000 * 1000};
  const int r =
      direction == Direction::kRead ? select(0, &main, nullptr, &failed, &tv) : select(0, nullptr, &main, &failed, &tv);
  if (r == SOCKET_ERROR) return -1;
  // Returns 1 when the socket is ready or its connect failed, 0 on timeout, and -1 on error with
  // LastError set.
  return r > 0 ? 1 : 0;
}

Handle ListenOnLoopback(unsigned& port) {
  if (!Started()) return kInvalid;
  const SOCKET s =
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  // The zeroed address asks for port 0, so the system chooses a port. The || chain stops at the
  // first failing step, and getsockname reads the chosen port back into a; port is written only on
  // success.
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    return kInvalid;
  }
  port = ntohs(a.sin_port);
  return static_cast<Handle>(s);
}

Handle Accept(Handle listener) {
  const SOCKET s = accept(Native(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kInvalid : static_cast<Handle>(s);
}

void SetReceiveTimeout(Handle socket, std::chrono::milliseconds timeout) {
  // Winsock takes SO_RCVTIMEO as a DWORD of milliseconds, and a recv that times out fails with
  // WSAETIMEDOUT.
  const DWORD ms = static_cast<DWORD>(timeout.count());
  setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

void ShutdownWrite(Handle socket) { shutdown(Native(socket), SD_SEND); }

// Only closing a listener releases an accept() blocked on it.
void StopListening(Handle& listener) {
  closesocket(Native(listener));
  // Resetting the caller's handle keeps it from being closed a second time.
  listener = kInvalid;
}

}  // namespace platform::sockets
