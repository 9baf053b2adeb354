#pragma once
// A TCP connection with non-blocking I/O and time limits, so no call waits forever. The system's
// socket calls are platform/Sockets.h's.
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "access/direct/Channel.h"
#include "platform/Sockets.h"

namespace db::direct {

// Failures of the transport, for the caller to word as a MySQLError of its context.
class SocketError : public std::runtime_error {
 public:
  enum Kind { kTimeout, kClosed, kSystem };
  explicit SocketError(Kind kind, int error = 0);
  Kind kind;
  int error;  // the system's error code for kSystem
  std::string Describe() const { return what(); }
};

class Socket final : public Channel {
 public:
  // Resolves host and connects to the first address that accepts within the limit. Throws
  // MySQLError(CR_UNKNOWN_HOST) or MySQLError(CR_CONN_HOST_ERROR) with the reason alone (the
  // caller names the server).
  static Socket Connect(const std::string& host, unsigned port, Clock::time_point deadline);

  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&&) = delete;
  ~Socket() override;

  // Exactly n bytes, or throws SocketError.
  void ReadExact(char* dst, size_t n, const TimeLimit& limit) override;
  void WriteAll(std::string_view data, const TimeLimit& limit) override;
  std::string_view Buffered() const override { return {buffer_.data() + bufferPos_, bufferEnd_ - bufferPos_}; }
  void Consume(size_t n) override { bufferPos_ += n; }

 private:
  explicit Socket(platform::sockets::Handle fd) : fd_(fd) {}
  void WaitFor(platform::sockets::Direction direction, const TimeLimit& limit);

  platform::sockets::Handle fd_ = platform::sockets::kInvalid;
  std::string buffer_;  // bytes received beyond what was asked for: [bufferPos_, bufferEnd_)
  size_t bufferPos_ = 0;
  size_t bufferEnd_ = 0;
};

}  // namespace db::direct
