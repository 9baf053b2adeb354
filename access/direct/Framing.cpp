#include "access/direct/Framing.h"

#include <algorithm>

#include "access/MySQLError.h"
#include "access/direct/Wire.h"

namespace db::direct {

PacketHeader ParseHeader(std::string_view header) {
  if (header.size() != kHeaderSize) throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet header");
  // Read for every row: the bytes themselves rather than a WireReader.
  const auto* b = reinterpret_cast<const unsigned char*>(header.data());
  return {static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16), b[3]};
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
