/*
 * Reads little-endian fields out of raw event bytes: the 19-byte common header, checked against
 * the byte count, the target of a rotation, and the boundaries of transactions.
 * TransactionTracker::Take is fed each event in file order. A GTID event opens a transaction. An
 * Xid or XA prepare event closes it, and so does a query event, but only when the GTID was
 * standalone or the text is COMMIT, ROLLBACK, XA COMMIT or XA ROLLBACK. Any other event inside a
 * transaction leaves it open.
 */
#include "binlog/Event.h"

#include <stdexcept>

namespace binlog {
namespace {

// No bounds check: callers must make sure that at + 4 is not past the end.
uint32_t U32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t U16(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint64_t U64(std::string_view b, size_t at) { return U32(b, at) | uint64_t{U32(b, at + 4)} << 32; }

constexpr uint8_t kGtidStandalone = 0x01;

// The statement text of a query event, or empty when the event is too short to hold one.
// https://mariadb.com/kb/en/query_event/
std::string_view QueryText(std::string_view event, size_t checksumSize) {
  // These 13 bytes come first. With a status length of 10 and a schema length of 4, the text
  // starts at 13 + 10 + 4 + 1 = 28 in the body; the +1 skips the schema name's terminating zero.
  constexpr size_t kFixed = 4 + 4 + 1 + 2 + 2;  // thread, time, schema length, error, status length
  if (event.size() < kEventHeaderSize + kFixed + checksumSize) return {};
  const std::string_view body = event.substr(kEventHeaderSize, event.size() - kEventHeaderSize - checksumSize);
  const size_t schemaLength = static_cast<unsigned char>(body[8]);
  const size_t statusLength = U16(body, 11);
  const size_t text = kFixed + statusLength + schemaLength + 1;
  return text <= body.size() ? body.substr(text) : std::string_view();
}

bool Ends(std::string_view statement) {
  // substr clamps a short statement, so the prefix tests are safe from throwing. The trailing
  // space means an xid must follow.
  return statement == "COMMIT" || statement == "ROLLBACK" || statement.substr(0, 10) == "XA COMMIT " ||
         statement.substr(0, 12) == "XA ROLLBACK ";
}

}  // namespace

EventHeader ParseEventHeader(std::string_view event) {
  if (event.size() < kEventHeaderSize)
    throw std::runtime_error("binary-log event of " + std::to_string(event.size()) + " bytes, shorter than its header");
  EventHeader h;
  h.timestamp = U32(event, 0);
  h.type = static_cast<uint8_t>(event[4]);
  h.serverId = U32(event, 5);
  h.size = U32(event, 9);
  h.nextPosition = U32(event, 13);
  h.flags = U16(event, 17);
  // Rejecting a nextPosition below the size keeps Position() from wrapping around; 0 is let
  // through for events the server makes up.
  if (h.size != event.size())
    throw std::runtime_error("binary-log event says it has " + std::to_string(h.size) + " bytes, but " +
                             std::to_string(event.size()) + " came");
  if (h.nextPosition != 0 && h.nextPosition < h.size)
    throw std::runtime_error("binary-log event ends at " + std::to_string(h.nextPosition) + ", before its own size");
  return h;
}

Rotation ParseRotation(std::string_view event, size_t checksumSize) {
  if (event.size() < kEventHeaderSize + 8 + checksumSize) throw std::runtime_error("rotate event too short");
  Rotation r;
  r.position = U64(event, kEventHeaderSize);
  r.file = std::string(event.substr(kEventHeaderSize + 8, event.size() - kEventHeaderSize - 8 - checksumSize));
  // The file name must be a bare name with no path separator, "." or "..", so it stays one plain
  // file inside a folder.
  if (r.file.empty() || r.file.find_first_of("/\\") != std::string::npos || r.file == "." || r.file == "..")
    throw std::runtime_error("rotate event names no plain file: \"" + r.file + "\"");
  return r;
}

bool TransactionTracker::Take(const EventHeader& header, std::string_view event, size_t checksumSize) {
  switch (header.type) {
    case type::kGtid: {
      // sequence (8), domain (4), flags (1)
      if (event.size() < kEventHeaderSize + 13) throw std::runtime_error("GTID event too short");
      const uint64_t sequence = U64(event, kEventHeaderSize);
      const uint32_t domain = U32(event, kEventHeaderSize + 8);
      standalone_ = (static_cast<uint8_t>(event[kEventHeaderSize + 12]) & kGtidStandalone) != 0;
      // The domain comes from the event body and the server id from the header, giving the
      // "domain-server-sequence" form that ParseGtid reads.
      current_ = std::to_string(domain) + "-" + std::to_string(header.serverId) + "-" + std::to_string(sequence);
      inside_ = true;
      return false;
    }
    case type::kXid:
    case type::kXaPrepare:
      break;
    case type::kQuery:
      // A query inside a BEGIN transaction keeps it open unless it ends it. A standalone GTID's
      // single statement closes the transaction whatever its text.
      if (inside_ && !standalone_ && !Ends(QueryText(event, checksumSize))) return false;
      break;
    default:
      // Outside any transaction, such an event stands alone and is reported as a boundary.
      if (inside_) return false;
      return true;
  }
  // An Xid or ending query seen with no transaction open still returns true but leaves lastGtid_
  // unchanged.
  if (inside_) lastGtid_ = current_;
  inside_ = standalone_ = false;
  return true;
}

}  // namespace binlog
