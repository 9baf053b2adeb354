// The login as tables of what the server sends and what the client must write, without a
// socket: the authentication exchanges, the switch to TLS, and replies that are broken on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/MySQLError.h"
#include "access/direct/Auth.h"
#include "access/direct/Ed25519.h"
#include "access/direct/LoginMachine.h"
#include "access/direct/Protocol.h"
#include "access/direct/Wire.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"
#include "tests/direct/Play.h"
#include "tests/direct/Script.h"
#include "tests/direct/TestRsaKey.h"

namespace db::direct {
namespace {

using direct_test::Bytes;
using direct_test::Client;
using direct_test::ClientWhere;
using direct_test::Server;
using direct_test::ServerRaw;
using direct_test::Turn;

// The greeting's 20-byte nonce. The switch cases use a second nonce, so answers to the two nonces
// differ.
const std::string kNonce = "0123456789abcdefghij";
const std::string kSwitchNonce = "ABCDEFGHIJ0123456789";
// The capabilities the scripted server offers; the client may set only flags from this set.
constexpr uint32_t kCaps = cap::kProtocol41 | cap::kSecureConnection | cap::kPluginAuth | cap::kPluginAuthLenencData |
                           cap::kConnectWithDb | cap::kLongPassword | cap::kLongFlag | cap::kTransactions |
                           cap::kMultiResults | cap::kDeprecateEof;

// Builds the greeting with kNonce. SSL cases add cap::kSsl to caps, and plugin names the method
// the server suggests.
std::string Greeting(std::string_view plugin, uint32_t caps = kCaps) {
  return direct_test::GreetingPacket({.nonce = kNonce, .caps = caps, .charset = 8, .plugin = plugin});
}

struct Hello {
  uint32_t flags = 0;
  uint8_t collation = 0;
  std::string user, auth, db, plugin;
};

// Reads in wire order: capability flags, a skipped four-byte maximum packet size, the collation,
// 23 reserved bytes, the user, length-encoded auth data, the database only when the flags announce
// it, then the plugin name.
Hello ParseHello(std::string_view payload) {
  WireReader r(payload);
  Hello h;
  h.flags = r.U32();
  r.U32();
  h.collation = r.U8();
  r.Skip(23);
  h.user = r.NulTerminated();
  h.auth = r.LenencString();
  if (h.flags & cap::kConnectWithDb) h.db = r.NulTerminated();
  h.plugin = r.NulTerminated();
  // Bytes left over mean the client wrote a field this layout does not expect.
  if (!r.AtEnd()) throw MySQLError(CR_MALFORMED_PACKET, "trailing bytes in the handshake response");
  return h;
}

// A handshake response that check accepts (returns "" or why not).
Turn HelloWhere(std::function<std::string(const Hello&)> check) {
  // A reply that cannot be parsed becomes the mismatch text instead of an exception thrown out of
  // the script.
  return ClientWhere([check](std::string_view payload) {
    try {
      return check(ParseHello(payload));
    } catch (const MySQLError& e) {
      return std::string("not a handshake response: ") + e.what();
    }
  });
}

// Turns a condition into the form ClientWhere expects: "" when accepted, otherwise the reason.
std::string Why(bool ok, const char* what) { return ok ? "" : what; }

Turn NativeHello() {
  // Accepts a response whose auth data is the native scramble of pw over the greeting's nonce.
  return HelloWhere(
      [](const Hello& h) { return Why(h.auth == NativePasswordScramble("pw", kNonce), "native scramble"); });
}

Turn AnyHello() {
  return HelloWhere([](const Hello&) { return std::string(); });
}

// Builds the server's request to change method: byte 0xFE, the plugin name ending in a zero byte,
// then the nonce exactly as given.
Turn Switch(std::string_view plugin, std::string_view nonce) { return Server(Bytes().U8(0xFE).nul(plugin).str(nonce)); }

struct LoginCase {
  const char* name;
  std::vector<Turn> turns;
  unsigned code = 0;  // 0: logged in
  std::string password = "pw";
  // Lets the client take an RSA key sent by the server.
  bool allowServerKey = false;
  TlsMode tls = TlsMode::kPreferred;
  // Marks cases that need a working test RSA key; they are skipped when TestRsaKey::Unavailable
  // gives a reason.
  bool needsRsa = false;
};

// gtest prints a parameter through this, so a failing case shows its name instead of its bytes.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

ConnectParams Params(const LoginCase& c) {
  ConnectParams p;
  p.host = "127.0.0.1";
  p.user = "u";
  p.password = c.password;
  // A database is always set, so every response must carry the connect-with-database flag and the
  // name.
  p.database = "shop";
  p.charset = "utf8mb4";
  p.tls.mode = c.tls;
  p.serverKey.allowFromServer = c.allowServerKey;
  return p;
}

const direct_test::TestRsaKey& Key() { return direct_test::TestRsaKey::Shared(); }

std::vector<LoginCase> Cases() {
  const std::string okPacket = direct_test::Ok();
  std::vector<LoginCase> cases = {
      {"NativeWithDatabaseAndCharset",
       {Server(Greeting("mysql_native_password")), HelloWhere([](const Hello& h) {
          if (h.user != "u" || h.db != "shop" || h.collation == 0 || h.plugin != "mysql_native_password")
            return std::string("hello fields");
          // The client may set no flag the server did not offer, and it must ask for both the
          // database and the deprecated-EOF form.
          if ((h.flags & kCaps) != h.flags || !(h.flags & cap::kConnectWithDb) || !(h.flags & cap::kDeprecateEof))
            return std::string("flags");
          return Why(h.auth == NativePasswordScramble("pw", kNonce), "native scramble");
        }),
        Server(okPacket)}},
      {"EmptyPasswordSendsNoAuthData",
       {Server(Greeting("caching_sha2_password")),
        HelloWhere([](const Hello& h) { return Why(h.auth.empty(), "auth data for an empty password"); }),
        Server(okPacket)},
       0,
       ""},
      {"CachingSha2FastPath",
       {Server(Greeting("caching_sha2_password")), HelloWhere([](const Hello& h) {
          return Why(h.plugin == "caching_sha2_password" && h.auth == CachingSha2Scramble("pw", kNonce),
                     "sha2 scramble");
        }),
        Server("\x01\x03"), Server(okPacket)}},
      {"CachingSha2FullPathWithKeyRequest",
       {Server(Greeting("caching_sha2_password")), AnyHello(), Server("\x01\x04"), Client("\x02"),
        Server("\x01" + (direct_test::TestRsaKey::Unavailable().empty() ? Key().Pem() : std::string())),
        ClientWhere([](std::string_view p) {
          // The client must send the password XORed with the greeting nonce, encrypted under the
          // key the server just sent.
          return Why(Key().Decrypt(std::string(p)) == XorPasswordWithNonce("pw", kNonce), "encrypted password");
        }),
        Server(okPacket)},
       0,
       "pw",
       true,
       TlsMode::kPreferred,
       true},
      {"CachingSha2FullAuthWithoutAKeyWithholdsThePassword",
       {Server(Greeting("caching_sha2_password")), AnyHello(), Server("\x01\x04")},
       CR_AUTH_PLUGIN_ERR},
      {"CachingSha2FullAuthOverTlsSendsThePassword",
       {Server(Greeting("caching_sha2_password", kCaps | cap::kSsl)), ClientWhere([](std::string_view p) {
          // The SSL request is 32 bytes, the fixed start of a handshake response with no user or
          // auth data, and it must set the SSL flag.
          return Why(p.size() == 32 && (WireReader(p).U32() & cap::kSsl), "an SSL request");
        }),
        direct_test::StartTls(), HelloWhere([](const Hello& h) {
          return Why((h.flags & cap::kSsl) && h.auth == CachingSha2Scramble("pw", kNonce), "the response over TLS");
        }),
        Server("\x01\x04"), Client(std::string("pw\0", 3)), Server(okPacket)}},
      {"TlsRequiredButNotOffered",
       {Server(Greeting("mysql_native_password"))},
       CR_SSL_CONNECTION_ERROR,
       "pw",
       false,
       TlsMode::kRequired},
      {"TlsDisabledStaysPlainWhenOffered",
       {Server(Greeting("mysql_native_password", kCaps | cap::kSsl)),
        HelloWhere([](const Hello& h) { return Why(!(h.flags & cap::kSsl), "no TLS flag"); }), Server(okPacket)},
       0,
       "pw",
       false,
       TlsMode::kDisabled},
      {"SwitchToEd25519",
       {Server(Greeting("mysql_native_password")), AnyHello(),
        Switch("client_ed25519", kSwitchNonce + std::string(11, 'n') + '\0'),  // 32 bytes, the last zero
        Client(Ed25519Sign("pw", kSwitchNonce + std::string(11, 'n') + '\0')), Server(okPacket)}},
      {"SwitchToNative",
       {Server(Greeting("caching_sha2_password")), AnyHello(), Switch("mysql_native_password", kSwitchNonce + '\0'),
        Client(NativePasswordScramble("pw", kSwitchNonce)), Server(okPacket)}},
      {"SwitchToCachingSha2",
       {Server(Greeting("mysql_native_password")), AnyHello(), Switch("caching_sha2_password", kSwitchNonce + '\0'),
        Client(CachingSha2Scramble("pw", kSwitchNonce)), Server("\x01\x03"), Server(okPacket)}},
      {"UnknownPluginOfferedAnswersNative",
       {Server(Greeting("client_ed25519")), HelloWhere([](const Hello& h) {
          // The greeting names client_ed25519, yet the first response must use
          // mysql_native_password.
          return Why(h.plugin == "mysql_native_password" && h.auth == NativePasswordScramble("pw", kNonce),
                     "native fallback");
        }),
        Server(okPacket)}},
      {"SwitchToUnknownPlugin",
       {Server(Greeting("mysql_native_password")), AnyHello(), Switch("dialog", "x")},
       kAuthPluginCannotLoad},
      {"AccessDenied",
       {Server(Greeting("mysql_native_password")), NativeHello(),
        Server(direct_test::Err(1045, "Access denied for user 'u'"))},
       1045},
      {"ErrorInsteadOfGreeting", {Server(Bytes().U8(0xFF).U16(1040).str("Too many connections"))}, 1040},
      {"GarbageGreeting", {Server("\x09garbage")}, CR_MALFORMED_PACKET},
      {"EmptyReply", {Server(Greeting("mysql_native_password")), AnyHello(), Server("")}, CR_MALFORMED_PACKET},
      {"GreetingOutOfOrder", {ServerRaw(Bytes().packet(Greeting("mysql_native_password"), 5))}, CR_MALFORMED_PACKET},
      {"UnknownFastAuthReply",
       {Server(Greeting("caching_sha2_password")), AnyHello(), Server("\x01\x07")},
       CR_MALFORMED_PACKET},
      {"MoreDataForNative",
       {Server(Greeting("mysql_native_password")), AnyHello(), Server("\x01\x03")},
       CR_MALFORMED_PACKET},
      {"ClosedAfterGreeting", {Server(Greeting("mysql_native_password")), AnyHello()}, CR_SERVER_LOST},
  };
  // A server that switches the method for ever: the login ends after 8 exchanges.
  LoginCase endless{"EndlessSwitches", {Server(Greeting("mysql_native_password")), AnyHello()}, CR_MALFORMED_PACKET};
  for (int i = 0; i < 8; ++i) {
    // Each round is a switch back to the native method, followed by the native answer the client
    // would give.
    endless.turns.push_back(Switch("mysql_native_password", kNonce + '\0'));
    endless.turns.push_back(Client(NativePasswordScramble("pw", kNonce)));
  }
  // Eight rounds are scripted, yet the expected code is a malformed reply rather than a lost
  // server.
  cases.push_back(endless);
  return cases;
}

// Each case with the server's bytes arriving at once and one by one.
class LoginMachineTable : public ::testing::TestWithParam<std::tuple<LoginCase, size_t>> {};

TEST_P(LoginMachineTable, Exchange) {
  const auto& [c, chunk] = GetParam();
  if (c.needsRsa && !direct_test::TestRsaKey::Unavailable().empty())
    GTEST_SKIP() << direct_test::TestRsaKey::Unavailable();
  // A chunk of 0 hands each server turn over whole; a chunk of 1 feeds it one byte at a time.
  direct_test::Script script(c.turns, chunk);
  direct_test::Player player(script);
  LoginMachine machine(Params(c), 45, true);
  std::string message;
  // The error text is kept so a wrong code is reported together with the message the machine gave.
  const unsigned code = direct_test::ErrorCode([&] {
    try {
      EXPECT_EQ(player.Next(machine).kind, LoginMachine::Step::kDone);
    } catch (const MySQLError& e) {
      message = e.what();
      throw;
    }
  });
  EXPECT_EQ(code, c.code) << message;
  // A failure served a byte at a time stops where the machine saw it.
  EXPECT_EQ(script.Failures(c.code == 0 || chunk == 0), "");
  if (c.code == 0) {
    // These values come from the scripted greeting and OK packets.
    EXPECT_EQ(machine.Result().serverVersion, "10.11.99-MariaDB");
    EXPECT_EQ(machine.Result().statusFlags, 0x0002);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginMachineTable,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values(size_t{0}, size_t{1})),
                         [](const auto& info) {
                           // Each test is named after its case, with _ByteByByte added for
                           // one-byte chunks, e.g. SwitchToNative_ByteByByte.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_ByteByByte" : "");
                         });

// The OK carries sequence number 2, after greeting 0 and response 1, and arrives in the same read
// as a packet numbered 0 for the next command.
TEST(LoginMachine, TheLoginEndsAfterItsOk) {
  // What follows the OK is the first command's: the login leaves it where it lies.
  direct_test::Script script({Server(Greeting("mysql_native_password")), AnyHello(),
                              ServerRaw(Bytes().packet(direct_test::Ok(), 2).packet("next", 0))});
  direct_test::Player player(script);
  ConnectParams params;
  params.host = "h";
  params.user = "u";
  LoginMachine machine(params, 45, true);
  EXPECT_EQ(player.Next(machine).kind, LoginMachine::Step::kDone);
  // The packet after the OK must still be unread, byte for byte.
  EXPECT_EQ(player.Unread(), Bytes().packet("next", 0).get());
  EXPECT_EQ(script.Failures(), "");
}

}  // namespace
}  // namespace db::direct
