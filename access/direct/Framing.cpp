#include "access/direct/Framing.h"

#include <algorithm>

#include "access/MySQLError.h"
#include "access/direct/Wire.h"

namespace db::direct {

PacketHeader ParseHeader(std::string_view header) {
  if (header.size() != kHeaderSize) throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet header");
  WireReader r(header);
  uint32_t length = r.U24();
  return {length, r.U8()};
}

void AppendFramed(std::string& wire, std::string_view payload, uint8_t& sequence) {
  // A payload of exactly n * kMaxPacketSize ends with an empty piece, so the loop runs once more.
  size_t pos = 0;
  for (;;) {
    size_t n = std::min(payload.size() - pos, kMaxPacketSize);
    PutU24(wire, static_cast<uint32_t>(n));
    PutU8(wire, sequence++);
    wire.append(payload.substr(pos, n));
    pos += n;
    if (n < kMaxPacketSize) return;
  }
}

}  // namespace db::direct
