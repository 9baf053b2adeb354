#include "access/direct/ReplicaStream.h"

#include "access/Charsets.h"
#include "access/MySQLError.h"
#include "access/direct/Login.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"
#include "access/direct/Wire.h"

namespace db::direct {

// Builds a register-replica command. Host, user and password each take a one-byte length followed
// by the bytes; user and password are sent empty, and after them come the port and two unused
// 32-bit fields.
std::string BuildRegisterReplica(uint32_t serverId, std::string_view host, uint16_t port) {
  std::string p;
  PutU8(p, kComRegisterSlave);
  PutU32(p, serverId);
  // Host, user and password are one-byte-length strings; the server only shows the host.
  const std::string_view shownHost = host.substr(0, 255);
  PutU8(p, static_cast<uint8_t>(shownHost.size()));
  p.append(shownHost);
  PutU8(p, 0);
  PutU8(p, 0);
  PutU16(p, port);
  PutU32(p, 0);  // replication rank, unused
  PutU32(p, 0);  // master id, unused
  return p;
}

std::string BuildDumpRequest(const DumpRequest& request) {
  std::string p;
  PutU8(p, kComBinlogDump);
  PutU32(p, request.position);
  PutU16(p, request.flags);
  PutU32(p, request.serverId);
  // The file name runs to the end of the payload with no length or terminator, so it must be last.
  p.append(request.file);
  return p;
}

// Checks the charset before connecting, connects and logs in within the connect timeout, and only
// after login applies the read timeout as the silence limit between packets.
ReplicaStream::ReplicaStream(const ConnectParams& params) {
  const std::optional<CharsetInfo> charset = FindCharset(params.charset);
  // Login takes the collation as one byte, so a default collation above 0xFF cannot be sent and is
  // refused here.
  if (!charset || charset->defaultCollation > 0xFF)
    throw MySQLError(kCantReadCharset, "Can't initialize character set '" + params.charset + "'");
  // A timeout of 0 or less means no deadline.
  const auto deadline = params.connectTimeoutSec > 0 ? Clock::now() + std::chrono::seconds(params.connectTimeoutSec)
                                                     : Clock::time_point::max();
  try {
    connection_ = std::make_unique<Connection>(Socket::Connect(params.host, params.port, deadline));
    connection_->LimitToDeadline(deadline, params.connectTimeoutSec);
    serverVersion_ = Login(*connection_, params, static_cast<uint8_t>(charset->defaultCollation)).serverVersion;
    connection_->LimitSilence(params.readTimeoutSec);
  } catch (const MySQLError& e) {
    // The code is kept and the endpoint is put in front of the message.
    throw MySQLError(e.Code(), "Can't connect to " + EndpointText(params) + ": " + e.what());
  }
}

// An empty packet or a packet with an unknown header marks the connection broken, since the
// stream's position is then unknown. A server error is thrown as it is.
void ReplicaStream::ExpectOk() {
  connection_->ReadPacket(packet_);
  if (packet_.empty()) throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected OK, got an empty packet");
  if (static_cast<uint8_t>(packet_[0]) == kErrHeader) throw ParseErr(packet_);
  if (static_cast<uint8_t>(packet_[0]) != kOkHeader) {
    connection_->MarkBroken();
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected OK, got a packet starting with " +
                                              std::to_string(static_cast<uint8_t>(packet_[0])));
  }
  // Parsed only to check the OK packet's layout; its counts are not used.
  ParseOk(packet_);
}

void ReplicaStream::Execute(std::string_view sql) {
  // COM_QUERY is the command byte followed by the statement text, with no terminator.
  std::string command(1, static_cast<char>(kComQuery));
  command.append(sql);
  connection_->StartCommand();
  connection_->WritePacket(command);
  ExpectOk();
}

void ReplicaStream::Register(uint32_t serverId) {
  connection_->StartCommand();
  // The server only shows the host, so a fixed name goes there and the port is sent as 0.
  connection_->WritePacket(BuildRegisterReplica(serverId, "tarvix-binlog", 0));
  ExpectOk();
}

// No reply is awaited: the server answers the dump request with the stream itself, which NextEvent
// reads.
void ReplicaStream::StartDump(const DumpRequest& request) {
  connection_->StartCommand();
  connection_->WritePacket(BuildDumpRequest(request));
}

std::optional<std::string_view> ReplicaStream::NextEvent() {
  const std::string_view p = connection_->ReadPacketInPlace(packet_);
  if (p.empty()) {
    connection_->MarkBroken();
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected a binary-log event, got an empty packet");
  }
  switch (static_cast<uint8_t>(p[0])) {
    case kOkHeader:
      // Each event arrives behind an OK byte, which is cut off here.
      return p.substr(1);
    case kErrHeader:
      // After an error in the stream no more events come, so the connection is not used again.
      connection_->MarkBroken();
      throw ParseErr(p);
    case kEofHeader:
      // A 0xFE-led packet shorter than 9 bytes is the end of the stream; a longer one is handled
      // as malformed.
      if (p.size() < 9) return std::nullopt;
      [[fallthrough]];
    default:
      connection_->MarkBroken();
      throw MySQLError(CR_MALFORMED_PACKET,
                       "Malformed packet: expected a binary-log event, got a packet starting with " +
                           std::to_string(static_cast<uint8_t>(p[0])));
  }
}

}  // namespace db::direct
