// The direct mode against a scripted server: authentication exchanges, both result endings,
// time-outs, and replies that are broken on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "access/MySQLError.h"
#include "access/Session.h"
#include "access/direct/Auth.h"
#include "access/direct/Ed25519.h"
#include "access/direct/Protocol.h"
#include "access/direct/Wire.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"
#include "tests/direct/FakeServer.h"
#include "tests/direct/ServerTls.h"
#include "tests/direct/TestRsaKey.h"

namespace db::direct {
namespace {

using direct_test::Bytes;
using direct_test::FakeServer;
using direct_test::Peer;

// The 20-byte nonce of every greeting here: the first 8 bytes go before the capability flags and
// the other 12 after them. The expected scrambles are computed from it.
const std::string kNonce = "0123456789abcdefghij";
const std::string kSwitchNonce = "ABCDEFGHIJ0123456789";
// TLS is not among these flags; the cases that need it add cap::kSsl.
constexpr uint32_t kCaps = cap::kProtocol41 | cap::kSecureConnection | cap::kPluginAuth | cap::kPluginAuthLenencData |
                           cap::kConnectWithDb | cap::kLongPassword | cap::kLongFlag | cap::kTransactions |
                           cap::kMultiResults | cap::kDeprecateEof;

void Expect(bool ok, const std::string& what) {
  // FakeServer records this message and finish returns it, so a failed check in a script fails the
  // test through EXPECT_EQ(server.finish(), "").
  if (!ok) throw std::runtime_error("fake server: " + what);
}

std::string Greeting(std::string_view plugin, uint32_t caps = kCaps) {
  // The length byte 21 covers the whole nonce and its terminating zero: 8 + 12 + 1.
  return Bytes()
      .U8(10)
      .nul("5.5.5-10.11.99-MariaDB")
      .U32(9)
      .str(kNonce.substr(0, 8))
      .U8(0)
      .U16(caps & 0xFFFF)
      .U8(8)
      .U16(0x0002)
      .U16(caps >> 16)
      .U8(21)
      .zeros(10)
      .str(kNonce.substr(8))
      .U8(0)
      .nul(plugin);
}

struct Hello {
  uint32_t flags;
  uint8_t collation;
  std::string user, auth, db, plugin;
};

// The fields are read in their order on the wire. The 4 bytes after the flags are skipped, and
// AtEnd rejects a response with anything after the plugin name.
Hello ParseHello(std::string_view payload) {
  WireReader r(payload);
  Hello h;
  h.flags = r.U32();
  r.U32();
  h.collation = r.U8();
  r.Skip(23);
  h.user = r.NulTerminated();
  h.auth = r.LenencString();
  // The database name is on the wire only when the client's flags include kConnectWithDb.
  if (h.flags & cap::kConnectWithDb) h.db = r.NulTerminated();
  h.plugin = r.NulTerminated();
  Expect(r.AtEnd(), "trailing bytes in the handshake response");
  return h;
}

// The 5-second time-outs keep a client that waits for a reply that never comes from hanging a
// test.
ConnectParams Params(unsigned port, std::string password = "pw") {
  ConnectParams p;
  p.host = "127.0.0.1";
  p.port = port;
  p.user = "u";
  p.password = std::move(password);
  p.database = "shop";
  p.charset = "utf8mb4";
  p.connectTimeoutSec = 5;
  p.readTimeoutSec = 5;
  return p;
}

using direct_test::ErrorCode;

void ExpectQuit(Peer& p) {
  // COM_QUIT starts a new command, so the expected sequence id goes back to 0. Its payload is the
  // single byte 0x01.
  p.StartCommand();
  Expect(p.receive() == "\x01", "no COM_QUIT at the end");
}

// A native-password login of user "u" with password "pw".
void AcceptLogin(Peer& p, uint32_t caps = kCaps) {
  // The response must carry the native scramble of "pw" with kNonce; the script throws otherwise.
  p.send(Greeting("mysql_native_password", caps));
  Hello h = ParseHello(p.receive());
  Expect(h.auth == NativePasswordScramble("pw", kNonce), "wrong native scramble");
  p.send(direct_test::Ok());
}

// The RSA key pair the full caching_sha2_password exchange uses.
const direct_test::TestRsaKey& Key() { return direct_test::TestRsaKey::Shared(); }

struct LoginCase {
  const char* name;
  std::string password;
  std::function<void(Peer&)> script;
  // The expected MySQLError code. The script also differs by it, because only a successful login
  // has to end with COM_QUIT.
  unsigned code;                // 0: the login succeeds
  bool allowServerKey = false;  // the key the server sends may encrypt the password
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class FakeLogin : public ::testing::TestWithParam<LoginCase> {};

// Why a case cannot run on this system (what it needs is Linux-only); empty where it can.
std::string Unavailable(const LoginCase& c) {
  // Cases are matched by name: a "CachingSha2FullPath" prefix needs the RSA key, and "OverTls"
  // anywhere in the name needs the test PKI.
  const std::string_view name = c.name;
  if (name.starts_with("CachingSha2FullPath")) return direct_test::TestRsaKey::Unavailable();
  if (name.find("OverTls") != std::string_view::npos) return direct_test::TestPki::Unavailable();
  return "";
}

TEST_P(FakeLogin, Exchange) {
  const LoginCase& c = GetParam();
  if (const std::string why = Unavailable(c); !why.empty()) GTEST_SKIP() << why;
  FakeServer server([&](Peer& p) {
    c.script(p);
    if (c.code == 0) ExpectQuit(p);
  });
  ConnectParams params = Params(server.port(), c.password);
  params.serverKey.allowFromServer = c.allowServerKey;
  // The session that is returned is a temporary and is destroyed at the end of this expression.
  // That is what sends the COM_QUIT the script waits for.
  unsigned code = ErrorCode([&] { OpenDirectSession(params); });
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(server.finish(), "");
}

const LoginCase kLoginCases[] = {
    {"NativeWithDatabaseAndCharset", "pw",
     [](Peer& p) {
       p.send(Greeting("mysql_native_password"));
       Hello h = ParseHello(p.receive());
       Expect(h.user == "u" && h.db == "shop" && h.collation == 45 && h.plugin == "mysql_native_password",
              "hello fields");
       // The client's flags must be a subset of what was offered and must include both
       // kConnectWithDb and kDeprecateEof.
       Expect((h.flags & kCaps) == h.flags && (h.flags & cap::kConnectWithDb) && (h.flags & cap::kDeprecateEof),
              "flags");
       Expect(h.auth == NativePasswordScramble("pw", kNonce), "native scramble");
       p.send(direct_test::Ok());
     },
     0},
    {"EmptyPasswordSendsNoAuthData", "",
     [](Peer& p) {
       p.send(Greeting("caching_sha2_password"));
       Expect(ParseHello(p.receive()).auth.empty(), "auth data for an empty password");
       p.send(direct_test::Ok());
     },
     0},
    {"CachingSha2FastPath", "pw",
     [](Peer& p) {
       p.send(Greeting("caching_sha2_password"));
       Hello h = ParseHello(p.receive());
       Expect(h.plugin == "caching_sha2_password" && h.auth == CachingSha2Scramble("pw", kNonce), "sha2 scramble");
       // 0x01 followed by 3 is the fast path's reply; the OK then ends the login.
       p.send("\x01\x03");
       p.send(direct_test::Ok());
     },
     0},
    {"CachingSha2FullPathWithKeyRequest", "pw",
     [](Peer& p) {
       p.send(Greeting("caching_sha2_password"));
       ParseHello(p.receive());
       // 0x01 followed by 4 asks for full authentication. Without TLS the client asks for the key
       // with 0x02, and then must send the password XORed with the nonce and encrypted with that
       // key. allowServerKey is what allows this case to use the key the server sends.
       p.send("\x01\x04");
       Expect(p.receive() == "\x02", "public key request");
       p.send("\x01" + Key().Pem());
       Expect(Key().Decrypt(p.receive()) == XorPasswordWithNonce("pw", kNonce), "encrypted password");
       p.send(direct_test::Ok());
     },
     0, true},
    {"CachingSha2FullAuthOverTlsSendsThePassword", "pw",
     [](Peer& p) {
       direct_test::ServerTlsContext* const tls = direct_test::Pki().serverContext(false);
       p.send(Greeting("caching_sha2_password", kCaps | cap::kSsl));
       const std::string request = p.receive();
       // The SSL request is 32 bytes: the 4-byte flags, 4 more bytes, the 1-byte collation and 23
       // filler bytes. These are the fixed header of a handshake response and nothing after it.
       Expect(request.size() == 32 && (direct_test::ClientFlags(request) & cap::kSsl), "an SSL request");
       p.StartTls(tls);
       Hello h = ParseHello(p.receive());
       Expect((h.flags & cap::kSsl) && h.auth == CachingSha2Scramble("pw", kNonce), "the response over TLS");
       p.send("\x01\x04");
       // Over TLS the password goes as it is, with a terminating zero (3 bytes), and there is no
       // key request first.
       Expect(p.receive() == std::string("pw\0", 3), "the password itself, over TLS, without a key request");
       p.send(direct_test::Ok());
     },
     0},
    {"SwitchToEd25519", "pw",
     [](Peer& p) {
       p.send(Greeting("mysql_native_password"));
       ParseHello(p.receive());
       // 20 + 11 + 1 = 32 bytes.
       const std::string nonce = kSwitchNonce + std::string(11, 'n') + '\0';  // 32 bytes, the last zero
       // 0xFE starts an auth switch request: the zero-terminated plugin name, then the new nonce.
       p.send(Bytes().U8(0xFE).nul("client_ed25519").str(nonce));
       Expect(p.receive() == Ed25519Sign("pw", nonce), "the nonce signed with the password's key");
       p.send(direct_test::Ok());
     },
     0},
    {"SwitchToNative", "pw",
     [](Peer& p) {
       p.send(Greeting("caching_sha2_password"));
       ParseHello(p.receive());
       p.send(Bytes().U8(0xFE).nul("mysql_native_password").str(kSwitchNonce).U8(0));
       Expect(p.receive() == NativePasswordScramble("pw", kSwitchNonce), "native scramble of the new nonce");
       p.send(direct_test::Ok());
     },
     0},
    {"SwitchToCachingSha2", "pw",
     [](Peer& p) {
       p.send(Greeting("mysql_native_password"));
       ParseHello(p.receive());
       p.send(Bytes().U8(0xFE).nul("caching_sha2_password").str(kSwitchNonce).U8(0));
       Expect(p.receive() == CachingSha2Scramble("pw", kSwitchNonce), "sha2 scramble of the new nonce");
       p.send("\x01\x03");
       p.send(direct_test::Ok());
     },
     0},
    {"UnknownPluginOfferedAnswersNative", "pw",
     [](Peer& p) {
       // The greeting names client_ed25519, and the script expects the client to answer with the
       // native scramble of the greeting's nonce.
       p.send(Greeting("client_ed25519"));
       Hello h = ParseHello(p.receive());
       Expect(h.plugin == "mysql_native_password" && h.auth == NativePasswordScramble("pw", kNonce), "native fallback");
       p.send(direct_test::Ok());
     },
     0},
    {"SwitchToUnknownPlugin", "pw",
     [](Peer& p) {
       p.send(Greeting("mysql_native_password"));
       ParseHello(p.receive());
       // After this switch request the script ends and the connection closes. The expected code
       // comes from the unknown plugin name.
       p.send(Bytes().U8(0xFE).nul("dialog").str("x"));
     },
     kAuthPluginCannotLoad},
    {"AccessDenied", "pw",
     [](Peer& p) {
       p.send(Greeting("mysql_native_password"));
       ParseHello(p.receive());
       p.send(direct_test::Err(1045, "Access denied for user 'u'"));
     },
     1045},
    {"ErrorInsteadOfGreeting", "pw", [](Peer& p) { p.send(Bytes().U8(0xFF).U16(1040).str("Too many connections")); },
     1040},
    {"GarbageGreeting", "pw", [](Peer& p) { p.send("\x09garbage"); }, CR_MALFORMED_PACKET},
    {"GreetingOutOfOrder", "pw", [](Peer& p) { p.sendRaw(Bytes().packet(Greeting("mysql_native_password"), 5)); },
     CR_MALFORMED_PACKET},
    {"UnknownFastAuthReply", "pw",
     [](Peer& p) {
       p.send(Greeting("caching_sha2_password"));
       ParseHello(p.receive());
       // After 0x01, neither 3 nor 4 but 7, which the client must refuse as malformed.
       p.send("\x01\x07");
     },
     CR_MALFORMED_PACKET},
    {"ClosedAfterGreeting", "pw",
     [](Peer& p) {
       p.send(Greeting("mysql_native_password"));
       // The script reads the response and then returns, which closes the socket before any reply.
       p.receive();
     },
     CR_SERVER_LOST},
};

INSTANTIATE_TEST_SUITE_P(Cases, FakeLogin, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return info.param.name; });

// ---- results

// Serves "SELECT a, b" with two rows and the given final status.
void ServeTwoRows(Peer& p, bool deprecateEof, uint16_t status) {
  // The second column is defined with extra arguments.
  p.send(Bytes().U8(2));
  p.send(direct_test::ColumnDefinition("a", 253));
  p.send(direct_test::ColumnDefinition("b", 252, 16, 63, 65535));
  if (!deprecateEof) p.send(direct_test::Eof());
  // First row: "1" and NULL (0xFB).
  p.send(Bytes().lenenc("1").U8(0xFB));
  // Second row: an empty string and "x\0y". Its embedded zero checks that values are measured by
  // their length.
  p.send(Bytes().lenenc("").lenenc(std::string("x\0y", 3)));
  p.send(deprecateEof ? direct_test::Ok(status, 0xFE) : direct_test::Eof(status));
}

class FakeResult : public ::testing::TestWithParam<bool> {};

TEST_P(FakeResult, BothEndingsOfAResult) {
  bool deprecateEof = GetParam();
  FakeServer server([&](Peer& p) {
    AcceptLogin(p, deprecateEof ? kCaps : kCaps & ~cap::kDeprecateEof);
    // Each of two rounds serves the SELECT ending with status 0x0202, then the SET with an OK of
    // status 0x0002. The client's NoBackslashEscapes must follow the latest status: true after the
    // rows and false after the OK.
    for (int mode = 0; mode < 2; ++mode) {
      p.StartCommand();
      Expect(p.receive() == "\x03SELECT a, b", "query text");
      ServeTwoRows(p, deprecateEof, 0x0202);
      p.StartCommand();
      Expect(p.receive() == "\x03SET x", "second query");
      p.send(direct_test::Ok(0x0002));
    }
    // The third query gets both rows even though the client reads only one before dropping the
    // result. The SELECT 3 check then shows that the client read past the unread row and the
    // ending before sending its next command.
    p.StartCommand();
    p.receive();
    ServeTwoRows(p, deprecateEof, 0x0002);
    p.StartCommand();
    Expect(p.receive() == "\x03SELECT 3", "query after the dropped result");
    p.send(direct_test::Ok());
    ExpectQuit(p);
  });
  {
    auto s = OpenDirectSession(Params(server.port()));
    // The greeting's version is "5.5.5-10.11.99-MariaDB"; the session must report it without the
    // "5.5.5-" prefix.
    EXPECT_EQ(s->ServerVersion(), "10.11.99-MariaDB");
    for (bool streaming : {true, false}) {
      auto r = s->Query("SELECT a, b", streaming);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->Columns().size(), 2u);
      EXPECT_EQ(r->Columns()[1].name, "b");
      const FieldValue* v = r->Fetch();
      ASSERT_TRUE(v);
      EXPECT_EQ(v[0].Bytes(), "1");
      EXPECT_TRUE(v[1].isNull);
      v = r->Fetch();
      ASSERT_TRUE(v);
      EXPECT_FALSE(v[0].isNull);
      EXPECT_EQ(v[0].length, 0u);
      EXPECT_EQ(v[1].Bytes(), std::string_view("x\0y", 3));
      EXPECT_EQ(r->Fetch(), nullptr);
      EXPECT_TRUE(s->NoBackslashEscapes());  // from the status that ended the rows
      EXPECT_EQ(s->Query("SET x", false), nullptr);
      EXPECT_FALSE(s->NoBackslashEscapes());
    }
    auto dropped = s->Query("SELECT a, b", true);
    ASSERT_TRUE(dropped->Fetch());
    dropped.reset();
    EXPECT_EQ(s->Query("SELECT 3", false), nullptr);
  }
  EXPECT_EQ(server.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, FakeResult, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DeprecateEof" : "EofPackets"; });

struct BrokenCase {
  const char* name;
  std::function<void(Peer&)> reply;  // the answer to the query
  unsigned code;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class FakeBrokenReply : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(FakeBrokenReply, FailsClearlyAndTheSessionStaysFailed) {
  const BrokenCase& c = GetParam();
  // Each mode gets a new server and session, because the session is expected to stay failed after
  // the error.
  for (bool streaming : {true, false}) {
    FakeServer server([&](Peer& p) {
      AcceptLogin(p);
      p.StartCommand();
      p.receive();
      c.reply(p);
      // The script keeps the connection open until the client closes it, so the error comes from
      // the reply alone and not from a closed socket.
      p.drainUntilClosed();
    });
    auto s = OpenDirectSession(Params(server.port()));
    unsigned code = ErrorCode([&] {
      auto r = s->Query("SELECT 1", streaming);
      while (r && r->Fetch()) {}
    });
    EXPECT_EQ(code, c.code) << streaming;
    // Nothing more is read from a stream that cannot be trusted.
    EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 1", false); }), CR_SERVER_GONE_ERROR) << streaming;
    s.reset();
    EXPECT_EQ(server.finish(), "");
  }
}

const BrokenCase kBrokenCases[] = {
    {"EmptyPacket", [](Peer& p) { p.send(""); }, CR_MALFORMED_PACKET},
    {"ZeroColumns", [](Peer& p) { p.send(Bytes().U8(0xFC).U16(0)); }, CR_MALFORMED_PACKET},
    {"LocalInfileRequest", [](Peer& p) { p.send(Bytes().U8(0xFB).str("/etc/passwd")); }, CR_MALFORMED_PACKET},
    {"TruncatedColumnDefinition",
     [](Peer& p) {
       p.send(Bytes().U8(1));
       // A column definition cut to its first 20 bytes.
       p.send(direct_test::ColumnDefinition("a", 3).substr(0, 20));
     },
     CR_MALFORMED_PACKET},
    {"RowWithTooFewValues",
     [](Peer& p) {
       p.send(Bytes().U8(2));
       p.send(direct_test::ColumnDefinition("a", 3));
       p.send(direct_test::ColumnDefinition("b", 3));
       // Two columns, but the row carries only one value.
       p.send(Bytes().lenenc("1"));
     },
     CR_MALFORMED_PACKET},
    {"RowValuePastTheEnd",
     [](Peer& p) {
       p.send(Bytes().U8(1));
       p.send(direct_test::ColumnDefinition("a", 3));
       // The value claims 5000 bytes but has only 3.
       p.send(Bytes().U8(0xFC).U16(5000).str("abc"));
     },
     CR_MALFORMED_PACKET},
    {"PacketsOutOfOrder",
     [](Peer& p) {
       p.send(Bytes().U8(1));
       // After the query (id 0) and the column count (id 1), this packet should have id 2 but has
       // id 9.
       p.sendRaw(Bytes().packet(direct_test::ColumnDefinition("a", 3), 9));
     },
     CR_MALFORMED_PACKET},
    {"ClosedMidPacket",
     [](Peer& p) {
       p.send(Bytes().U8(1));
       // The header promises 100 bytes with id 2, but only 7 arrive before the close.
       p.sendRaw(Bytes().U24(100).U8(2).str("partial"));
       p.close();
     },
     CR_SERVER_LOST},
    {"ClosedBeforeReplying", [](Peer& p) { p.close(); }, CR_SERVER_LOST},
};

INSTANTIATE_TEST_SUITE_P(Cases, FakeBrokenReply, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return info.param.name; });

TEST(FakePeer, ClosedWhileIdleFailsTheNextStatement) {
  FakeServer server([](Peer& p) {
    AcceptLogin(p);
    p.close();
  });
  auto s = OpenDirectSession(Params(server.port()));
  EXPECT_EQ(server.finish(), "");
  unsigned code = ErrorCode([&] { s->Query("SELECT 1", false); });
  // Either code is accepted here.
  EXPECT_TRUE(code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR) << code;
}

// ---- results without end

// The server answers every read with one more result: the client must stop, not recurse.
class FakeResultFlood : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(FakeResultFlood, EndlessMoreResultsAreAProtocolError) {
  const auto [afterRows, streaming] = GetParam();
  // Every status the server sends asks for one more result.
  constexpr uint16_t kMoreResults = 0x000A;
  FakeServer server([&](Peer& p) {
    const uint32_t flags = direct_test::AcceptAnyLogin(p);
    p.StartCommand();
    p.receive();
    try {
      if (afterRows) direct_test::ServeRows(p, flags, 1, {Bytes().lenenc("1")}, kMoreResults);
      // The script sends until a send fails after the client hangs up, and that failure is
      // swallowed so finish reports nothing.
      for (;;) p.send(direct_test::Ok(kMoreResults));  // until the client hangs up
    } catch (const std::runtime_error&) {}
  });
  auto s = OpenDirectSession(Params(server.port()));
  std::string message;
  try {
    auto r = s->Query("CALL p()", streaming);
    while (r && r->Fetch()) {}
    ADD_FAILURE() << "no error";
  } catch (const MySQLError& e) {
    EXPECT_EQ(e.Code(), CR_MALFORMED_PACKET);
    message = e.what();
  }
  // The client's limit is 1000 results, and the error message must say so.
  EXPECT_NE(message.find("more than 1000 results"), std::string::npos) << message;
  EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 1", false); }), CR_SERVER_GONE_ERROR);
  s.reset();
  EXPECT_EQ(server.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeResultFlood, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "AfterRows" : "AfterOk") +
                                  (std::get<1>(info.param) ? "Streaming" : "Buffered");
                         });

// ---- rows against their columns, in both connection modes

struct RowsCase {
  const char* name;
  int columns;
  std::vector<std::string> rows;
  // In buffered mode no rows are expected at all when the result fails.
  size_t rowsBeforeError;  // rows a streaming result gives before the error
  bool error;
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

struct Mode {
  const char* name;
  // The session kind is picked through this function, so one test body covers both the direct and
  // the client library connections.
  std::unique_ptr<Session> (*open)(const ConnectParams&);
  bool streaming;
};

const Mode kDirectModes[] = {{"DirectStreaming", OpenDirectSession, true},
                             {"DirectBuffered", OpenDirectSession, false}};
const Mode kLibraryModes[] = {{"LibraryStreaming", OpenLibSession, true}, {"LibraryBuffered", OpenLibSession, false}};

class FakeRows : public ::testing::TestWithParam<std::tuple<RowsCase, Mode>> {};

TEST_P(FakeRows, RowsNotMatchingTheColumnsFailAndAnEarlyEndGivesFewerRows) {
  const auto& [c, mode] = GetParam();
  // Library cases are skipped, not failed, in builds without the client library mode.
  if (mode.open == OpenLibSession && !LibraryModeAvailable()) GTEST_SKIP() << "no client library mode in this build";
  FakeServer server([&](Peer& p) {
    const uint32_t flags = direct_test::AcceptAnyLogin(p);
    p.StartCommand();
    Expect(p.receive() == "\x03SELECT rows", "query text");
    direct_test::ServeRows(p, flags, c.columns, c.rows);
    // The connection stays open until the client closes it at s.reset().
    p.drainUntilClosed();
  });
  auto s = mode.open(Params(server.port()));
  size_t rows = 0;
  std::string error;
  try {
    auto r = s->Query("SELECT rows", mode.streaming);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Columns().size(), static_cast<size_t>(c.columns));
    while (r->Fetch()) ++rows;
  } catch (const MySQLError& e) {
    error = e.what();
  }
  if (c.error) {
    EXPECT_NE(error, "");
    // The client library words a zero-length row as a lost connection; every other message
    // says what was expected.
    if (!c.rows.back().empty()) {
      EXPECT_NE(error.find("expected " + std::to_string(c.columns) + " values"), std::string::npos) << error;
    }
    // A failed buffered result gives no rows because the error surfaces in Query, before any
    // Fetch. A streaming result gives the rows that came before the bad one.
    EXPECT_EQ(rows, mode.streaming ? c.rowsBeforeError : 0u) << "rows of a failed buffered result";
  } else {
    EXPECT_EQ(error, "");
    EXPECT_EQ(rows, c.rows.size());
  }
  s.reset();
  EXPECT_EQ(server.finish(), "");
}

// Rows the server ends early, or short by a value: both modes.
const RowsCase kShortRows[] = {
    {"EarlyEndGivesFewerRows", 2, {Bytes().lenenc("1").lenenc("a"), Bytes().lenenc("2").U8(0xFB)}, 2, false},
    {"NoRows", 1, {}, 0, false},
    {"LastValueMissing", 2, {Bytes().lenenc("1").lenenc("a"), Bytes().lenenc("2")}, 1, true},
    {"OnlyANull", 3, {Bytes().U8(0xFB)}, 0, true},
    {"EmptyValueThenNothing", 2, {Bytes().lenenc("")}, 0, true},
    {"EmptyPayload", 1, {Bytes().lenenc("1"), std::string()}, 1, true},
};

// The client library drops what follows a row's last value unseen, so only the direct mode
// can refuse these.
const RowsCase kLongRows[] = {
    {"ValueTooMany", 2, {Bytes().lenenc("1").lenenc("a").lenenc("x")}, 0, true},
    {"NullTooMany", 1, {Bytes().lenenc("1"), Bytes().lenenc("2").U8(0xFB)}, 1, true},
};

auto RowsName = [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
};
// The short-row cases run in all four modes; the long-row ones further down run only in the two
// direct modes.
INSTANTIATE_TEST_SUITE_P(Short, FakeRows,
                         ::testing::Combine(::testing::ValuesIn(kShortRows),
                                            ::testing::Values(kDirectModes[0], kDirectModes[1], kLibraryModes[0],
                                                              kLibraryModes[1])),
                         RowsName);
INSTANTIATE_TEST_SUITE_P(Long, FakeRows,
                         ::testing::Combine(::testing::ValuesIn(kLongRows), ::testing::ValuesIn(kDirectModes)),
                         RowsName);

// ---- time-outs

double SecondsOf(const std::function<void()>& f) {
  // A steady clock, so changes of the wall clock cannot distort the measured time.
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct SilentCase {
  const char* name;
  std::function<void(Peer&)> script;  // ends where the server falls silent
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class FakeSilentLogin : public ::testing::TestWithParam<SilentCase> {};

TEST_P(FakeSilentLogin, ConnectTimeoutCoversTheHandshake) {
  FakeServer server([&](Peer& p) {
    GetParam().script(p);
    p.drainUntilClosed();
  });
  ConnectParams params = Params(server.port());
  // With a 1-second limit, the bounds of 0.9 and 2.0 seconds show that the time-out fired and did
  // not fire early.
  params.connectTimeoutSec = 1;
  unsigned code = 0;
  double seconds = SecondsOf([&] { code = ErrorCode([&] { OpenDirectSession(params); }); });
  EXPECT_EQ(code, CR_SERVER_LOST);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(server.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeSilentLogin,
    ::testing::Values(SilentCase{"NoGreeting", [](Peer&) {}},
                      SilentCase{"NoAnswerToTheResponse",
                                 [](Peer& p) {
                                   p.send(Greeting("mysql_native_password"));
                                   p.receive();
                                 }},
                      SilentCase{"NoTlsHandshakeAfterTheRequest",
                                 [](Peer& p) {
                                   p.send(Greeting("mysql_native_password", kCaps | cap::kSsl));
                                   p.receive();
                                 }},
                      SilentCase{"TrickleOfSwitchRequests",
                                 [](Peer& p) {
                                   // Each reply comes in time; only the whole exceeds the limit.
                                   p.send(Greeting("mysql_native_password"));
                                   p.receive();
                                   try {
                                     // Three switches 400 ms apart take 1.2 s in total, beyond the
                                     // 1-second limit, although no single wait reaches it.
                                     for (int i = 0; i < 3; ++i) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                       p.send(Bytes().U8(0xFE).nul("mysql_native_password").str(kNonce).U8(0));
                                       p.receive();
                                     }
                                   } catch (const std::runtime_error&) {
                                     // the client gave up, as it should
                                   }
                                 }}),
    [](const auto& info) { return info.param.name; });

class FakeSilentResult : public ::testing::TestWithParam<bool> {};

TEST_P(FakeSilentResult, ReadTimeoutFiresMidResult) {
  bool streaming = GetParam();
  FakeServer server([](Peer& p) {
    AcceptLogin(p);
    p.StartCommand();
    p.receive();
    // A column count, its definition and one row, but no ending. A streaming result therefore gets
    // its row and then waits in Fetch, while a buffered one waits in Query.
    p.send(Bytes().U8(1));
    p.send(direct_test::ColumnDefinition("a", 3));
    p.send(Bytes().lenenc("1"));
    p.drainUntilClosed();
  });
  ConnectParams params = Params(server.port());
  params.readTimeoutSec = 1;
  auto s = OpenDirectSession(params);
  std::string message;
  double seconds = SecondsOf([&] {
    try {
      auto r = s->Query("SELECT a", streaming);
      while (r->Fetch()) {}
    } catch (const MySQLError& e) {
      EXPECT_EQ(e.Code(), CR_SERVER_LOST);
      message = e.what();
    }
  });
  EXPECT_NE(message.find("read time-out"), std::string::npos) << message;
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 2.0);
  // After the time-out the session stays failed.
  EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 1", false); }), CR_SERVER_GONE_ERROR);
  s.reset();
  EXPECT_EQ(server.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, FakeSilentResult, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Streaming" : "Buffered"; });

}  // namespace
}  // namespace db::direct
