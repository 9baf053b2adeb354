#pragma once
// Packets out of the bytes as they arrive: the caller hands over what it has received, the reader
// takes what it can use and gives back whole payloads or the pieces of a large one. It never
// reads from anywhere itself, so a conversation can be driven by a socket or by a test's bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/direct/Framing.h"

namespace db::direct {

// Bytes of a payload as they arrived.
struct PayloadPiece {
  std::string_view bytes;
  bool last = false;  // the payload ends with these bytes
};

// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_basic_packets.html
// Joins the packets a large payload is split into, and checks each packet's sequence id and the
// payload's size (before anything is allocated for it). Failures throw MySQLError.
class PacketReader {
 public:
  explicit PacketReader(size_t maxPayload = kMaxPayloadSize) : maxPayload_(maxPayload) {}

  // The sequence id both directions share: the next one to expect, or to send (AppendFramed).
  // A command starts it from 0.
  uint8_t& Sequence() { return sequence_; }

  // The next whole payload, taken from the front of input (which moves past it): a view into
  // input when the payload lies there whole, else gathered here from several inputs (valid until
  // the next call). Nothing when input ran out first: what it had is kept for the next call.
  std::optional<std::string_view> NextPayload(std::string_view& input);

  // The next piece of the payload under way, or the first of the next one: a view into input.
  // Nothing when input ran out first. A payload gives at least one piece (an empty payload one
  // empty piece), its last one marked.
  std::optional<PayloadPiece> NextPiece(std::string_view& input);

  // The next payload when it is a single packet lying whole in input, else nothing and nothing
  // taken (also when a payload is under way): the fast way for the rows of a result.
  std::optional<std::string_view> NextWholePacket(std::string_view& input);

  // Reads the next payload's first header unless a payload is under way; false when input ran
  // out first. Then PacketLeft() and LastPacket() describe its first packet.
  bool StartPayload(std::string_view& input);
  // Bytes of the current packet not yet taken, and whether that packet ends the payload.
  size_t PacketLeft() const { return packetLeft_; }
  bool LastPacket() const { return lastPacket_; }
  bool InPayload() const { return inPayload_; }

 private:
  // Completes the next packet header from input; false when input ran out first.
  bool ReadHeader(std::string_view& input);

  size_t maxPayload_;
  uint8_t sequence_ = 0;
  char header_[kHeaderSize] = {};
  size_t headerHave_ = 0;
  bool inPayload_ = false;
  size_t packetLeft_ = 0;
  bool lastPacket_ = false;
  size_t payloadSize_ = 0;  // announced by the payload's headers so far
  std::string gathered_;    // a payload that did not lie whole in one input
};

}  // namespace db::direct
