#include "access/direct/Login.h"

#include "access/MySQLError.h"
#include "access/PasswordPolicy.h"
#include "access/direct/Auth.h"
#include "access/direct/Ed25519.h"
#include "access/direct/Handshake.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"
#include "platform/FileCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace db::direct {
namespace {

// Room for a switch, a fast-auth reply, a key and the final OK; a server going on beyond that is broken.
constexpr int kMaxAuthRounds = 8;
constexpr uint32_t kMaxPacketSizeAnnounced = 1u << 30;

// The methods whose first answer can go into the handshake response; the others (ed25519
// signs a nonce of its own) are answered when the server switches to them.
bool AnswersInGreeting(std::string_view plugin) { return plugin == kNativePassword || plugin == kCachingSha2Password; }
bool Known(std::string_view plugin) { return AnswersInGreeting(plugin) || plugin == kEd25519; }

std::string Scramble(std::string_view plugin, std::string_view password, std::string_view nonce) {
  if (plugin == kEd25519) return Ed25519Sign(password, nonce);
  return plugin == kCachingSha2Password ? CachingSha2Scramble(password, nonce)
                                        : NativePasswordScramble(password, nonce);
}

// Whether to switch to TLS; throws when the settings require it and it cannot be had.
bool UseTls(const TlsSettings& tls, uint32_t serverCapabilities) {
  if (tls.mode == TlsMode::kDisabled) return false;
  const bool offered = serverCapabilities & cap::kSsl;
  if (offered && TlsAvailable()) return true;
  if (!tls.Required()) return false;
  throw MySQLError(CR_SSL_CONNECTION_ERROR, offered ? "TLS is required, but this build has no TLS"
                                                    : "TLS is required, but the server does not offer it");
}

uint8_t First(const std::string& payload) {
  if (payload.empty())
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected a login reply, got an empty packet");
  return static_cast<uint8_t>(payload[0]);
}

std::string ReadPinnedKey(const std::string& path) {
  std::FILE* f = platform::files::OpenForReading(path);
  if (!f)
    throw MySQLError(CR_AUTH_PLUGIN_ERR,
                     "cannot read the server's public key file '" + path + "': " + std::strerror(errno));
  std::string pem;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) pem.append(block, n);
  std::fclose(f);
  return pem;
}

// https://dev.mysql.com/doc/dev/mysql-server/latest/page_caching_sha2_authentication_exchanges.html
void FullSha2Auth(Connection& conn, const ConnectParams& params, std::string_view nonce, std::string& packet) {
  // Over TLS the password itself goes; the channel protects it.
  if (conn.NegotiatedTls().Encrypted()) {
    conn.WritePacket(std::string(params.password) + '\0');
    return;
  }
  // Without TLS the password goes under an RSA key, which must not be one that whoever answers
  // may choose: a pinned key, or the server's own only when the operator allowed it.
  if (!params.serverKey.publicKeyFile.empty()) {
    conn.WritePacket(RsaEncryptPassword(params.password, nonce, ReadPinnedKey(params.serverKey.publicKeyFile)));
    return;
  }
  if (!params.serverKey.allowFromServer) throw PasswordWithheld(params, std::string(kCachingSha2Password));
  conn.WritePacket(std::string_view(&kRequestPublicKey, 1));
  conn.ReadPacket(packet);
  if (First(packet) == kErrHeader) throw ParseErr(packet);
  if (First(packet) != kMoreAuthDataHeader)
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected the server's public key");
  conn.WritePacket(RsaEncryptPassword(params.password, nonce, std::string_view(packet).substr(1)));
}

}  // namespace

LoginResult Login(Connection& conn, const ConnectParams& params, uint8_t collation) {
  std::string packet;
  conn.ReadPacket(packet);
  if (First(packet) == kErrHeader) throw ParseErr(packet);  // e.g. too many connections
  ServerHandshake hello = ParseServerHandshake(packet);

  LoginResult result;
  result.serverVersion = StripVersionPrefix(hello.serverVersion);
  result.clientFlags = ChooseClientFlags(hello.capabilities, !params.database.empty());
  result.statusFlags = hello.statusFlags;

  HandshakeResponse resp;
  resp.maxPacketSize = kMaxPacketSizeAnnounced;
  resp.collation = collation;
  if (UseTls(params.tls, hello.capabilities)) {
    result.clientFlags |= cap::kSsl;
    resp.clientFlags = result.clientFlags;
    conn.WritePacket(BuildSslRequest(resp));
    conn.StartTls({params.host, params.tls.Verifies(), params.tls.caFile});
  }

  // For another method, answer as native and let the server switch us if it accepts none else.
  std::string plugin = AnswersInGreeting(hello.authPlugin) ? hello.authPlugin : std::string(kNativePassword);
  std::string nonce = hello.nonce;
  std::string auth = Scramble(plugin, params.password, nonce);
  resp.clientFlags = result.clientFlags;
  resp.user = params.user;
  resp.authResponse = auth;
  resp.database = params.database;
  resp.authPlugin = plugin;
  conn.WritePacket(BuildHandshakeResponse(resp));

  for (int round = 0; round < kMaxAuthRounds; ++round) {
    conn.ReadPacket(packet);
    switch (First(packet)) {
      case kOkHeader:
        result.statusFlags = ParseOk(packet).statusFlags;
        return result;
      case kErrHeader:
        throw ParseErr(packet);
      case kEofHeader: {
        AuthSwitchRequest sw = ParseAuthSwitchRequest(packet);
        if (!Known(sw.plugin))
          throw MySQLError(kAuthPluginCannotLoad,
                           "Authentication plugin '" + sw.plugin +
                               "' cannot be loaded: the direct protocol knows mysql_native_password, "
                               "caching_sha2_password and client_ed25519");
        plugin = sw.plugin;
        // ed25519's nonce is 32 random bytes, whose last may be zero.
        nonce = plugin == kEd25519 ? sw.data : sw.nonce;
        conn.WritePacket(Scramble(plugin, params.password, nonce));
        break;
      }
      case kMoreAuthDataHeader: {
        if (plugin != kCachingSha2Password || packet.size() != 2)
          throw MySQLError(CR_MALFORMED_PACKET,
                           "Malformed packet: expected a one-byte caching_sha2_password reply, got " +
                               std::to_string(packet.size() - 1) + " bytes of authentication data for " + plugin);
        if (packet[1] == kPerformFullAuth)
          FullSha2Auth(conn, params, nonce, packet);
        else if (packet[1] != kFastAuthSuccess)
          throw MySQLError(CR_MALFORMED_PACKET,
                           "Malformed packet: expected the caching_sha2_password reply 0x03 or 0x04, got " +
                               std::to_string(static_cast<uint8_t>(packet[1])));
        break;
      }
      default:
        throw MySQLError(CR_MALFORMED_PACKET,
                         "Malformed packet: expected OK, error, authentication switch or more data "
                         "during login, got a packet starting with " +
                             std::to_string(First(packet)));
    }
  }
  throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected the login to end within " +
                                            std::to_string(kMaxAuthRounds) + " exchanges");
}

}  // namespace db::direct
