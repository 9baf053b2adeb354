#pragma once
// Packet framing: a 4-byte header (3-byte little-endian length, 1-byte sequence id) before each
// piece of a payload; payloads of kMaxPacketSize bytes and more are split into several pieces.
// PacketReader.h reads them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace db::direct {

inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kMaxPacketSize = 0xFFFFFF;
// The server allows 1 GiB; a row of that size carries a few bytes of framing around it.
inline constexpr size_t kMaxPayloadSize = (size_t{1} << 30) + (size_t{1} << 20);

struct PacketHeader {
  uint32_t length;
  uint8_t sequence;
};

PacketHeader ParseHeader(std::string_view header);  // exactly kHeaderSize bytes

// Appends the framed pieces of payload to wire, numbering them from sequence on.
void AppendFramed(std::string& wire, std::string_view payload, uint8_t& sequence);

}  // namespace db::direct
