/*
 * Implements the packet reader. ReadHeader assembles each packet header, either straight from
 * input or from pieces kept in header_ across calls, and checks the sequence id and the payload's
 * running size. StartPayload, NextPiece and NextPayload build on it and share the same packet
 * state, so piece reads and whole-payload reads can follow one another on one stream.
 * NextWholePacket is a separate fast path that never throws and takes nothing when it cannot serve
 * the call.
 */
#include "access/direct/PacketReader.h"

#include <algorithm>
#include <cstring>

#include "access/MySQLError.h"

namespace db::direct {
namespace {

// A gathered payload larger than this is let go rather than pinned for the connection's life.
constexpr size_t kKeptCapacity = size_t{1} << 20;

}  // namespace

bool PacketReader::ReadHeader(std::string_view& input) {
  std::string_view header;
  // Any partial header already kept must be completed first, so the no-copy path is used only when
  // nothing is pending.
  if (headerHave_ == 0 && input.size() >= kHeaderSize) {
    header = input.substr(0, kHeaderSize);  // the usual case: no copy
    input.remove_prefix(kHeaderSize);
  } else {
    const size_t n = std::min(kHeaderSize - headerHave_, input.size());
    std::memcpy(header_ + headerHave_, input.data(), n);
    input.remove_prefix(n);
    headerHave_ += n;
    if (headerHave_ < kHeaderSize) return false;
    headerHave_ = 0;
    header = {header_, kHeaderSize};
  }
  const PacketHeader h = ParseHeader(header);
  // The id is a uint8_t and wraps after 255, as the ids the server sends do.
  if (h.sequence != sequence_)
    throw MySQLError(CR_MALFORMED_PACKET, "Packets out of order (got " + std::to_string(h.sequence) + ", expected " +
                                              std::to_string(sequence_) + ")");
  ++sequence_;
  // Written as a subtraction so the sum cannot overflow; payloadSize_ never exceeds maxPayload_,
  // because every header that would push it past the limit throws first.
  if (h.length > maxPayload_ - payloadSize_)
    throw MySQLError(CR_NET_PACKET_TOO_LARGE, "Got a packet bigger than " + std::to_string(maxPayload_) + " bytes");
  payloadSize_ += h.length;
  packetLeft_ = h.length;
  // A packet of exactly kMaxPacketSize means the payload continues in another packet, which may be
  // empty.
  lastPacket_ = h.length < kMaxPacketSize;
  return true;
}

bool PacketReader::StartPayload(std::string_view& input) {
  if (inPayload_) return true;
  if (!ReadHeader(input)) return false;
  inPayload_ = true;
  // Swapping with an empty string frees a large buffer, where clear() alone would keep its
  // capacity.
  if (gathered_.capacity() > kKeptCapacity) std::string().swap(gathered_);
  gathered_.clear();
  return true;
}

std::optional<PayloadPiece> PacketReader::NextPiece(std::string_view& input) {
  if (!StartPayload(input)) return std::nullopt;
  // Continuation headers announcing zero bytes are passed over, so no empty piece is handed out
  // except the one that ends the payload.
  while (packetLeft_ == 0 && !lastPacket_)
    if (!ReadHeader(input)) return std::nullopt;
  // Returning nothing here, rather than an empty unmarked piece, means the caller simply waits for
  // more input.
  if (packetLeft_ > 0 && input.empty()) return std::nullopt;
  const size_t n = std::min(packetLeft_, input.size());
  const PayloadPiece piece{input.substr(0, n), n == packetLeft_ && lastPacket_};
  input.remove_prefix(n);
  packetLeft_ -= n;
  if (piece.last) {
    inPayload_ = false;
    payloadSize_ = 0;
  }
  return piece;
}

std::optional<std::string_view> PacketReader::NextWholePacket(std::string_view& input) {
  if (inPayload_ || headerHave_ > 0 || input.size() < kHeaderSize) return std::nullopt;
  const PacketHeader h = ParseHeader(input.substr(0, kHeaderSize));
  // Each case the checked path would handle or reject (wrong sequence, split or oversized payload,
  // too little input) returns nothing before anything is taken, and the caller falls back to
  // NextPayload or StartPayload.
  if (h.sequence != sequence_ || h.length >= kMaxPacketSize || h.length > maxPayload_ ||
      input.size() - kHeaderSize < h.length)
    return std::nullopt;  // for the checked way
  ++sequence_;
  const std::string_view payload = input.substr(kHeaderSize, h.length);
  input.remove_prefix(kHeaderSize + h.length);
  return payload;
}

std::optional<std::string_view> PacketReader::NextPayload(std::string_view& input) {
  if (!StartPayload(input)) return std::nullopt;
  // Equality holds only while the first packet is untouched; once bytes have been taken, or a
  // second header has added to payloadSize_, the two differ.
  const bool untouched = packetLeft_ == payloadSize_;  // nothing of the payload taken yet
  // The usual case: the payload is one packet, and it lies whole in input.
  if (untouched && lastPacket_ && input.size() >= packetLeft_) return NextPiece(input)->bytes;
  // The first packet's length is the only size known so far; later packets grow gathered_ as they
  // come.
  if (untouched) gathered_.reserve(packetLeft_);
  for (;;) {
    const std::optional<PayloadPiece> piece = NextPiece(input);
    if (!piece) return std::nullopt;
    gathered_.append(piece->bytes);
    if (piece->last) return std::string_view(gathered_);
  }
}

}  // namespace db::direct
