#pragma once
// Binary-log events built field by field, with a 4-byte (zero) checksum, as a server with
// binlog_checksum=CRC32 writes them.
#include <cstdint>
#include <string>
#include <string_view>

#include "binlog/Event.h"

namespace binlog::test {

inline constexpr size_t kChecksum = 4;

inline void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An event whose body is `body`, ending at `next` (0: made up for the stream).
inline std::string Event(uint8_t type, uint32_t next, std::string_view body, uint16_t flags = 0,
                         uint32_t timestamp = 1700000000) {
  std::string e;
  const uint32_t size = static_cast<uint32_t>(kEventHeaderSize + body.size() + kChecksum);
  Put(e, timestamp, 4);
  Put(e, type, 1);
  Put(e, 1, 4);  // server id
  Put(e, size, 4);
  Put(e, next, 4);
  Put(e, flags, 2);
  e.append(body);
  Put(e, 0, 4);
  return e;
}

inline uint32_t SizeWith(size_t body) { return static_cast<uint32_t>(kEventHeaderSize + body + kChecksum); }

inline std::string GtidBody(uint64_t sequence, bool standalone) {
  std::string b;
  Put(b, sequence, 8);
  Put(b, 0, 4);  // domain
  Put(b, standalone ? 1 : 0, 1);
  return b;
}

inline std::string QueryBody(std::string_view text) {
  std::string b;
  Put(b, 7, 4);  // thread
  Put(b, 0, 4);  // time
  Put(b, 4, 1);  // schema length
  Put(b, 0, 2);  // error
  Put(b, 0, 2);  // status variables' length
  b += "loja";
  b.push_back('\0');
  b.append(text);
  return b;
}

inline std::string RotateBody(std::string_view file, uint64_t position = 4) {
  std::string b;
  Put(b, position, 8);
  b.append(file);
  return b;
}

// Appends events one after another from `position`, each ending where the next starts.
class Stream {
 public:
  explicit Stream(uint32_t position = kFirstEventPosition) : position_(position) {}
  std::string Next(uint8_t type, std::string_view body) {
    position_ += SizeWith(body.size());
    return Event(type, position_, body);
  }
  uint32_t Position() const { return position_; }

 private:
  uint32_t position_;
};

}  // namespace binlog::test
