#pragma once
// A byte stream with time limits: the socket itself, or TLS on top of it. The packet layer reads
// and writes through this, so the switch to TLS in mid-login changes nothing above it.
#include <cstddef>
#include <string_view>

#include "access/direct/TimeLimit.h"

namespace db::direct {

class Channel {
 public:
  virtual ~Channel() = default;
  // Exactly n bytes, or throws (SocketError for the transport).
  virtual void ReadExact(char* dst, size_t n, const TimeLimit& limit) = 0;
  virtual void WriteAll(std::string_view data, const TimeLimit& limit) = 0;
  // What was received and not yet read, valid until the next read; Consume(n) takes its first
  // n bytes as read. Lets a packet already received be used where it lies.
  virtual std::string_view Buffered() const = 0;
  virtual void Consume(size_t n) = 0;
};

}  // namespace db::direct
