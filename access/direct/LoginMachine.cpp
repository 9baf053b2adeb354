/*
 * Runs the MySQL/MariaDB login as a state machine that does no I/O itself. The caller passes
 * received bytes to Next and acts on each Step it returns: send bytes, read more, start TLS, or
 * finish. States move from kGreeting, through the optional kTls and kResponse, to kReply, which
 * loops through auth switches and caching_sha2 exchanges, possibly via kPublicKey, until kDone.
 * plugin_ and nonce_ carry the current method across replies, response_ holds the handshake
 * response while TLS starts, and every outgoing payload is framed into out_ with the sequence ids
 * packets_ keeps.
 */
#include "access/direct/LoginMachine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "access/MySQLError.h"
#include "access/PasswordPolicy.h"
#include "access/direct/Auth.h"
#include "access/direct/Ed25519.h"
#include "access/direct/Handshake.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"
#include "platform/FileCalls.h"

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
  // Any plugin other than ed25519 and caching_sha2 gets the native scramble; after a switch, Known
  // has already refused the others.
  if (plugin == kEd25519) return Ed25519Sign(password, nonce);
  return plugin == kCachingSha2Password ? CachingSha2Scramble(password, nonce)
                                        : NativePasswordScramble(password, nonce);
}

// Whether to switch to TLS; throws when the settings require it and it cannot be had.
bool UseTls(const TlsSettings& tls, uint32_t serverCapabilities, bool tlsAvailable) {
  if (tls.mode == TlsMode::kDisabled) return false;
  const bool offered = serverCapabilities & cap::kSsl;
  // TLS is used whenever both sides can and the mode is not disabled. Otherwise a required TLS
  // fails with its reason, and an optional one is dropped.
  if (offered && tlsAvailable) return true;
  if (!tls.Required()) return false;
  throw MySQLError(CR_SSL_CONNECTION_ERROR, offered ? "TLS is required, but this build has no TLS"
                                                    : "TLS is required, but the server does not offer it");
}

uint8_t First(std::string_view payload) {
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

}  // namespace

LoginMachine::LoginMachine(const ConnectParams& params, uint8_t collation, bool tlsAvailable)
    : params_(params), collation_(collation), tlsAvailable_(tlsAvailable) {}

LoginMachine::Step LoginMachine::Write(std::string_view payload) {
  // Each Write replaces out_, so the bytes of a kWrite step must be sent before Next is called
  // again.
  out_.clear();
  AppendFramed(out_, payload, packets_.Sequence());
  return {Step::kWrite, out_};
}

LoginMachine::Step LoginMachine::Next(std::string_view& input) {
  for (;;) {
    switch (state_) {
      // The SSL request went out in the previous step. The caller now starts TLS and calls again,
      // and the full response then follows over the encrypted channel.
      case State::kTls:
        state_ = State::kResponse;
        overTls_ = true;
        return {Step::kStartTls, {}};
      case State::kResponse:
        state_ = State::kReply;
        return Write(response_);
      case State::kDone:
        return {Step::kDone, {}};
      case State::kGreeting:
      case State::kReply:
      case State::kPublicKey:
        break;
    }
    // Checked before reading, so a ninth reply in kReply is refused; the greeting and public-key
    // packets are not counted.
    if (state_ == State::kReply && replies_ == kMaxAuthRounds)
      throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected the login to end within " +
                                                std::to_string(kMaxAuthRounds) + " exchanges");
    const std::optional<std::string_view> packet = packets_.NextPayload(input);
    // No whole payload yet, so the caller must read more bytes and call Next again with them.
    if (!packet) return {Step::kRead, {}};
    switch (state_) {
      case State::kGreeting:
        return OnGreeting(*packet);
      case State::kReply:
        ++replies_;
        // OnReply returns false only after a fast-auth success, where nothing is sent and the loop
        // goes on to read the server's next packet.
        if (OnReply(*packet)) return state_ == State::kDone ? Step{Step::kDone, {}} : Step{Step::kWrite, out_};
        break;
      case State::kPublicKey:
        if (First(*packet) == kErrHeader) throw ParseErr(*packet);
        if (First(*packet) != kMoreAuthDataHeader)
          throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected the server's public key");
        state_ = State::kReply;
        // The packet after its first byte is the server's PEM key; the password goes encrypted
        // under it with the nonce, and the final reply is awaited in kReply.
        return Write(RsaEncryptPassword(params_.password, nonce_, packet->substr(1)));
      default:
        break;
    }
  }
}

LoginMachine::Step LoginMachine::OnGreeting(std::string_view packet) {
  if (First(packet) == kErrHeader) throw ParseErr(packet);  // e.g. too many connections
  const ServerHandshake hello = ParseServerHandshake(packet);
  result_.serverVersion = StripVersionPrefix(hello.serverVersion);
  result_.clientFlags = ChooseClientFlags(hello.capabilities, !params_.database.empty(), params_.localFiles);
  result_.statusFlags = hello.statusFlags;

  HandshakeResponse resp;
  resp.maxPacketSize = kMaxPacketSizeAnnounced;
  resp.collation = collation_;
  // Decided before anything is built, so a required TLS that cannot be had throws before any byte
  // of the login is sent.
  const bool tls = UseTls(params_.tls, hello.capabilities, tlsAvailable_);
  if (tls) result_.clientFlags |= cap::kSsl;
  resp.clientFlags = result_.clientFlags;
  const std::string sslRequest = tls ? BuildSslRequest(resp) : std::string();

  // For another method, answer as native and let the server switch us if it accepts none else.
  plugin_ = AnswersInGreeting(hello.authPlugin) ? hello.authPlugin : std::string(kNativePassword);
  nonce_ = hello.nonce;
  const std::string auth = Scramble(plugin_, params_.password, nonce_);
  resp.user = params_.user;
  resp.authResponse = auth;
  resp.database = params_.database;
  resp.authPlugin = plugin_;
  // Kept in response_ so that, with TLS, it can be sent after the TLS handshake in state
  // kResponse.
  response_ = BuildHandshakeResponse(resp);
  if (!tls) {
    state_ = State::kReply;
    return Write(response_);
  }
  state_ = State::kTls;
  return Write(sslRequest);
}

bool LoginMachine::OnReply(std::string_view packet) {
  switch (First(packet)) {
    case kOkHeader:
      result_.statusFlags = ParseOk(packet).statusFlags;
      state_ = State::kDone;
      return true;
    case kErrHeader:
      throw ParseErr(packet);
    case kEofHeader: {
      const AuthSwitchRequest sw = ParseAuthSwitchRequest(packet);
      if (!Known(sw.plugin))
        throw MySQLError(kAuthPluginCannotLoad,
                         "Authentication plugin '" + sw.plugin +
                             "' cannot be loaded: the direct protocol knows mysql_native_password, "
                             "caching_sha2_password and client_ed25519");
      plugin_ = sw.plugin;
      // ed25519's nonce is 32 random bytes, whose last may be zero.
      nonce_ = plugin_ == kEd25519 ? sw.data : sw.nonce;
      // Write fills out_, which Next returns as the next kWrite step; the state stays kReply for
      // the server's answer.
      Write(Scramble(plugin_, params_.password, nonce_));
      return true;
    }
    case kMoreAuthDataHeader:
      return OnMoreData(packet);
    default:
      throw MySQLError(CR_MALFORMED_PACKET,
                       "Malformed packet: expected OK, error, authentication switch or more data "
                       "during login, got a packet starting with " +
                           std::to_string(First(packet)));
  }
}

// https://dev.mysql.com/doc/dev/mysql-server/latest/page_caching_sha2_authentication_exchanges.html
bool LoginMachine::OnMoreData(std::string_view packet) {
  if (plugin_ != kCachingSha2Password || packet.size() != 2)
    throw MySQLError(CR_MALFORMED_PACKET, "Malformed packet: expected a one-byte caching_sha2_password reply, got " +
                                              std::to_string(packet.size() - 1) + " bytes of authentication data for " +
                                              plugin_);
  // Fast auth succeeded, so nothing is sent and the server's OK comes next.
  if (packet[1] == kFastAuthSuccess) return false;
  if (packet[1] != kPerformFullAuth)
    throw MySQLError(CR_MALFORMED_PACKET,
                     "Malformed packet: expected the caching_sha2_password reply 0x03 or 0x04, got " +
                         std::to_string(static_cast<uint8_t>(packet[1])));
  // Over TLS the password itself goes; the channel protects it.
  if (overTls_) {
    // The password with a NUL terminator goes in plain text over the encrypted channel.
    Write(std::string(params_.password) + '\0');
    return true;
  }
  // Without TLS the password goes under an RSA key, which must not be one that whoever answers
  // may choose: a pinned key, or the server's own only when the operator allowed it.
  if (!params_.serverKey.publicKeyFile.empty()) {
    Write(RsaEncryptPassword(params_.password, nonce_, ReadPinnedKey(params_.serverKey.publicKeyFile)));
    return true;
  }
  if (!params_.serverKey.allowFromServer) throw PasswordWithheld(params_, std::string(kCachingSha2Password));
  // The answer to the key request is read in kPublicKey, not in kReply.
  state_ = State::kPublicKey;
  Write(std::string_view(&kRequestPublicKey, 1));
  return true;
}

}  // namespace db::direct
