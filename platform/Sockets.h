#pragma once
// The system's TCP socket calls behind one interface: BSD sockets on Linux, Winsock 2 on
// Windows. Handles and error codes are plain integers, so no system header leaks above this.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::sockets {

using Handle = std::intptr_t;  // a file descriptor, or a SOCKET
inline constexpr Handle kInvalid = -1;

// The system's error code of the last failed call (errno, or WSAGetLastError()), and its text.
int LastError();
std::string ErrorText(int code);

// What an error code means to a caller that waits and retries.
bool WouldBlock(int code);   // the call would have waited (a non-blocking connect too)
bool Interrupted(int code);  // a signal cut the call short: repeat it
bool PeerGone(int code);     // the other end reset or closed the connection
int TimedOutCode();          // the code that stands for a connect time-out

// One address of a resolved host, as the system's sockaddr bytes.
struct Address {
  int family = 0;
  std::string bytes;
};

// The addresses of host for a TCP connection to port, in the order to try them. On failure
// returns none and sets error to the resolver's reason.
std::vector<Address> Resolve(const std::string& host, unsigned port, std::string& error);

// A non-blocking, non-inherited TCP socket of the address's family; kInvalid on failure.
Handle OpenNonBlocking(const Address& address);
// Starts connecting: 0 when connected at once, else the error code (WouldBlock() while pending).
int StartConnect(Handle socket, const Address& address);
// The outcome of a pending connect once the socket is writable: 0 or the error code.
int PendingConnectError(Handle socket);
void SetNoDelay(Handle socket);
void Close(Handle socket);

// Bytes moved, 0 for an orderly close (receive only), or -1 with LastError(). Sending never
// raises a signal.
std::ptrdiff_t Receive(Handle socket, char* buffer, size_t size);
std::ptrdiff_t Send(Handle socket, const char* data, size_t size);

// Waits until the socket can be read (or written, or a pending connect has ended) for at most
// timeoutMs: 1 when ready, 0 at the time-out, -1 with LastError().
enum class Direction { kRead, kWrite };
int WaitReady(Handle socket, Direction direction, int timeoutMs);

// For test servers on the loopback: a blocking listener on 127.0.0.1 and a free port (kInvalid on
// failure), its connections, and the calls that end them.
Handle ListenOnLoopback(unsigned& port);
Handle Accept(Handle listener);
void SetReceiveTimeout(Handle socket, std::chrono::milliseconds timeout);
void ShutdownWrite(Handle socket);
// Wakes a thread blocked in Accept() on listener; the handle may be closed and set to kInvalid.
void StopListening(Handle& listener);

}  // namespace platform::sockets
