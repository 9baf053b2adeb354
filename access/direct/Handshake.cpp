/*
 * Encodes and decodes the connection-phase messages as byte strings and does no I/O. The greeting
 * is parsed into a ServerHandshake, and ChooseClientFlags narrows the wanted capabilities to the
 * server's. The chosen flags then decide which optional fields BuildHandshakeResponse writes.
 * BuildSslRequest sends the same fixed head alone, before TLS starts.
 */
#include "access/direct/Handshake.h"

#include <algorithm>

#include "access/MySQLError.h"
#include "access/direct/Protocol.h"
#include "access/direct/Wire.h"

namespace db::direct {
namespace {

constexpr uint8_t kProtocolVersion = 10;
constexpr size_t kNoncePart1Size = 8;
constexpr size_t kMinNoncePart2Size = 13;
constexpr size_t kReservedSize = 10;
// Together with the 4 + 4 + 1 bytes of flags, packet size and collation, this makes the fixed head
// 32 bytes long.
constexpr size_t kResponseFillerSize = 23;

std::string WithoutTrailingNul(std::string_view s) {
  if (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

ServerHandshake ParseServerHandshake(std::string_view payload) {
  WireReader r(payload);
  uint8_t protocol = r.U8();
  if (protocol != kProtocolVersion)
    throw MySQLError(CR_MALFORMED_PACKET, "Unsupported protocol version " + std::to_string(protocol) +
                                              " in the server's greeting (expected " +
                                              std::to_string(kProtocolVersion) + ")");
  ServerHandshake h;
  h.serverVersion = r.NulTerminated();
  h.connectionId = r.U32();
  // These are the first 8 scramble bytes; the single byte skipped after them is a filler.
  std::string nonce(r.Fixed(kNoncePart1Size));
  r.Skip(1);
  h.capabilities = r.U16();
  // A greeting that stops after the lower capability flags has no further fields, so the nonce is
  // the first part alone.
  if (r.AtEnd()) {
    h.nonce = nonce;
    return h;
  }
  h.collation = r.U8();
  h.statusFlags = r.U16();
  h.capabilities |= static_cast<uint32_t>(r.U16()) << 16;
  uint8_t nonceLength = r.U8();
  r.Skip(kReservedSize);
  if (h.capabilities & cap::kSecureConnection) {
    // The second part is at least 13 bytes: a nonceLength of 21 gives 21 - 8 = 13, and a length of
    // 0 also gives 13. Its closing NUL is dropped below, which leaves a 20-byte nonce.
    size_t part2 =
        std::max<size_t>(kMinNoncePart2Size, nonceLength > kNoncePart1Size ? nonceLength - kNoncePart1Size : 0);
    nonce.append(r.Fixed(part2));
  }
  h.nonce = WithoutTrailingNul(nonce);
  // Some servers omit the NUL after the plugin name.
  if (h.capabilities & cap::kPluginAuth) h.authPlugin = r.NulTerminatedOrRest();
  return h;
}

std::string StripVersionPrefix(std::string_view version) {
  constexpr std::string_view kPrefix = "5.5.5-";
  // "5.5.5-10.6.12-MariaDB" becomes "10.6.12-MariaDB", while a string that is the prefix alone is
  // kept as it is.
  if (version.starts_with(kPrefix) && version.size() > kPrefix.size()) version.remove_prefix(kPrefix.size());
  return std::string(version);
}

uint32_t ChooseClientFlags(uint32_t serverCapabilities, bool withDatabase, bool localFiles) {
  constexpr uint32_t kRequired = cap::kProtocol41 | cap::kSecureConnection;
  if ((serverCapabilities & kRequired) != kRequired)
    throw MySQLError(CR_MALFORMED_PACKET, "The server does not support the 4.1 protocol with secure authentication");
  uint32_t wanted = kRequired | cap::kLongPassword | cap::kLongFlag | cap::kTransactions | cap::kMultiResults |
                    cap::kPluginAuth | cap::kPluginAuthLenencData | cap::kDeprecateEof;
  if (withDatabase) wanted |= cap::kConnectWithDb;
  if (localFiles) wanted |= cap::kLocalFiles;
  // A flag is sent only when both sides have it; for example, a server without kDeprecateEof gets
  // no kDeprecateEof.
  return wanted & serverCapabilities;
}

namespace {
void PutFixedHead(std::string& out, const HandshakeResponse& resp) {
  PutU32(out, resp.clientFlags);
  PutU32(out, resp.maxPacketSize);
  PutU8(out, resp.collation);
  out.append(kResponseFillerSize, '\0');
}
}  // namespace

// The caller puts cap::kSsl into resp.clientFlags; after this head the server expects the TLS
// handshake.
std::string BuildSslRequest(const HandshakeResponse& resp) {
  std::string out;
  PutFixedHead(out, resp);
  return out;
}

std::string BuildHandshakeResponse(const HandshakeResponse& resp) {
  std::string out;
  out.reserve(64 + resp.user.size() + resp.authResponse.size() + resp.database.size());
  PutFixedHead(out, resp);
  PutNulTerminated(out, resp.user);
  if (resp.clientFlags & cap::kPluginAuthLenencData) {
    PutLenencString(out, resp.authResponse);
  } else {
    // Without lenenc data the length goes in one byte, which caps the answer at 255 bytes.
    if (resp.authResponse.size() > 0xFF) throw MySQLError(CR_UNKNOWN_ERROR, "Authentication data too long");
    PutU8(out, static_cast<uint8_t>(resp.authResponse.size()));
    out.append(resp.authResponse);
  }
  if (resp.clientFlags & cap::kConnectWithDb) PutNulTerminated(out, resp.database);
  if (resp.clientFlags & cap::kPluginAuth) PutNulTerminated(out, resp.authPlugin);
  return out;
}

AuthSwitchRequest ParseAuthSwitchRequest(std::string_view payload) {
  WireReader r(payload);
  if (r.U8() != kEofHeader)
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed authentication switch request: expected it to start with 0xFE");
  AuthSwitchRequest req;
  req.plugin = r.NulTerminatedOrRest();
  // data keeps every byte after the plugin name's NUL, and nonce is the same bytes with one
  // trailing NUL removed.
  req.data = std::string(r.Rest());
  req.nonce = WithoutTrailingNul(req.data);
  return req;
}

}  // namespace db::direct
