// The pure codecs: basic types, framing, login messages, replies, result parts, scrambles.
#include <gtest/gtest.h>

#include <memory>

#include "access/MySQLError.h"
#include "access/direct/Auth.h"
#include "access/direct/Framing.h"
#include "access/direct/Handshake.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"
#include "access/direct/Wire.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"
#include "tests/direct/TestRsaKey.h"

namespace db::direct {
namespace {

using direct_test::Bytes;
using direct_test::FromHex;

using direct_test::ErrorCode;

// ---- length-encoded integers

struct LenencCase {
  const char* name;
  std::string bytes;
  uint64_t value;
};

// Each case is checked three ways: reading it, writing it back, and reading every truncated prefix
// of it.
class LenencIntTest : public ::testing::TestWithParam<LenencCase> {};

// The extra "X" byte after the encoding shows that the reader stops right after the integer; if it
// read to the end, Remaining() would be 0, not 1.
TEST_P(LenencIntTest, ReadsValueAndConsumesExactlyItsBytes) {
  const LenencCase& c = GetParam();
  std::string withTail = c.bytes + "X";
  WireReader r(withTail);
  EXPECT_EQ(r.LenencInt(), c.value);
  EXPECT_EQ(r.Remaining(), 1u);
}

// PutLenencInt must pick the same shortest prefix as the table. For example, 0xFB must come out as
// FC FB 00, because a lone 0xFB byte is the null marker.
TEST_P(LenencIntTest, WriterProducesTheSameBytes) {
  std::string out;
  PutLenencInt(out, GetParam().value);
  EXPECT_EQ(out, GetParam().bytes);
}

// n runs from 0 to size-1, so the empty input and every proper prefix are tried. For TwoByteMin
// (FC FB 00), prefixes of 0, 1 and 2 bytes must all fail.
TEST_P(LenencIntTest, EveryTruncationIsMalformed) {
  const std::string& b = GetParam().bytes;
  for (size_t n = 0; n < b.size(); ++n) {
    // The view is taken over b, which refers to the parameter the framework holds, so it stays
    // valid for the whole loop.
    WireReader r(std::string_view(b).substr(0, n));
    EXPECT_EQ(ErrorCode([&] { r.LenencInt(); }), CR_MALFORMED_PACKET) << n;
  }
}

// The cases sit at the smallest and largest value of each width. Each minimum is one past the
// previous width's maximum, so a writer that picks too wide or too narrow a prefix fails here. The
// lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Widths, LenencIntTest,
                         ::testing::Values(LenencCase{"Zero", Bytes().U8(0), 0},
                                           LenencCase{"OneByteMax", Bytes().U8(0xFA), 0xFA},
                                           LenencCase{"TwoByteMin", Bytes().U8(0xFC).U16(0xFB), 0xFB},
                                           LenencCase{"TwoByteMax", Bytes().U8(0xFC).U16(0xFFFF), 0xFFFF},
                                           LenencCase{"ThreeByteMin", Bytes().U8(0xFD).U24(0x10000), 0x10000},
                                           LenencCase{"ThreeByteMax", Bytes().U8(0xFD).U24(0xFFFFFF), 0xFFFFFF},
                                           LenencCase{"EightByteMin", Bytes().U8(0xFE).U64(0x1000000), 0x1000000},
                                           LenencCase{"EightByteMax", Bytes().U8(0xFE).U64(~0ull), ~0ull}),
                         [](const auto& info) { return info.param.name; });

// 0xFB marks NULL: the OrNull reader turns it into an empty optional, while plain LenencInt
// rejects it. 0xFF is not a valid prefix for either reader.
TEST(LenencInt, NullMarkerAndInvalidPrefix) {
  EXPECT_FALSE(WireReader(Bytes().U8(0xFB)).LenencIntOrNull().has_value());
  EXPECT_EQ(ErrorCode([] { WireReader(Bytes().U8(0xFB)).LenencInt(); }), CR_MALFORMED_PACKET);
  EXPECT_EQ(ErrorCode([] { WireReader(Bytes().U8(0xFF)).LenencInt(); }), CR_MALFORMED_PACKET);
}

TEST(WireStrings, ReadsAndRejectsOverruns) {
  // The first string is built with an explicit length so that its embedded NUL survives. The last
  // field has no terminator, so only NulTerminatedOrRest can read it.
  std::string b = Bytes().lenenc(std::string("a\0b", 3)).nul("xy").str("tail");
  WireReader r(b);
  EXPECT_EQ(r.LenencString(), std::string_view("a\0b", 3));
  EXPECT_EQ(r.NulTerminated(), "xy");
  EXPECT_EQ(r.NulTerminatedOrRest(), "tail");
  // AtEnd shows that the three readers together took exactly every byte.
  EXPECT_TRUE(r.AtEnd());

  struct Bad {
    const char* name;
    std::string bytes;
    // A pointer to a member function lets one loop drive different readers over their bad inputs.
    std::string_view (WireReader::*read)();
  };
  // The 8-byte length 2^64-1 must still be reported as malformed, even though adding it to any
  // nonzero position overflows 64 bits.
  for (const Bad& c : {Bad{"length beyond end", Bytes().U8(5).str("abc"), &WireReader::LenencString},
                       Bad{"huge 8-byte length", Bytes().U8(0xFE).U64(~0ull).str("abc"), &WireReader::LenencString},
                       Bad{"no NUL", Bytes().str("abc"), &WireReader::NulTerminated}}) {
    WireReader bad(c.bytes);
    EXPECT_EQ(ErrorCode([&] { (bad.*c.read)(); }), CR_MALFORMED_PACKET) << c.name;
  }
}

// ---- handshake

const std::string kNonce =
    "abcdefgh"
    "ijklmnopqrst";

// Fixes the connection id at 77 and the nonce at kNonce, so the parse test can check both. The
// charset keeps GreetingFields' default of 45, which comes back as the collation.
std::string Greeting(std::string_view version, uint32_t caps, std::string_view plugin, uint8_t nonceLen = 21) {
  return direct_test::GreetingPacket({.version = version,
                                      .connectionId = 77,
                                      .nonce = kNonce,
                                      .caps = caps,
                                      .nonceLength = nonceLen,
                                      .plugin = plugin});
}

constexpr uint32_t kMariaDbCaps = (0xF7FE & ~1u) | cap::kProtocol41 | cap::kSecureConnection | cap::kPluginAuth |
                                  cap::kPluginAuthLenencData | cap::kMultiResults | cap::kDeprecateEof |
                                  cap::kConnectAttrs;
// Nearly every bit is set, so both 16-bit halves are nonzero. The parser must join the low half
// and the high half, which come from two separate places in the greeting.
constexpr uint32_t kMySql8Caps = 0xFFFFFFFF & ~cap::kCompress;

TEST(Handshake, ParsesMariaDbAndMySqlGreetings) {
  struct Case {
    const char* name;
    std::string payload;
    std::string version;
    std::string plugin;
    uint32_t caps;
  };
  // The MariaDB version carries a "5.5.5-" prefix, which StripVersionPrefix removes. The third
  // case drops the packet's last byte, the plugin's NUL, so the plugin name must be read up to the
  // end of the packet.
  const Case cases[] = {
      {"MariaDB", Greeting("5.5.5-10.11.6-MariaDB-0+deb12u1", kMariaDbCaps, "mysql_native_password"),
       "10.11.6-MariaDB-0+deb12u1", "mysql_native_password", kMariaDbCaps},
      {"MySQL 8", Greeting("8.0.36", kMySql8Caps, "caching_sha2_password"), "8.0.36", "caching_sha2_password",
       kMySql8Caps},
      {"plugin without NUL",
       Greeting("8.0.36", kMySql8Caps, "x").substr(0, Greeting("8.0.36", kMySql8Caps, "x").size() - 1), "8.0.36", "x",
       kMySql8Caps},
  };
  for (const Case& c : cases) {
    ServerHandshake h = ParseServerHandshake(c.payload);
    EXPECT_EQ(StripVersionPrefix(h.serverVersion), c.version) << c.name;
    EXPECT_EQ(h.authPlugin, c.plugin) << c.name;
    EXPECT_EQ(h.capabilities, c.caps) << c.name;
    EXPECT_EQ(h.nonce, kNonce) << c.name;
    EXPECT_EQ(h.connectionId, 77u) << c.name;
    EXPECT_EQ(h.collation, 45) << c.name;
  }
}

// protocol9 is a valid greeting except for its first byte, so it can only fail on the protocol
// check.
TEST(Handshake, MalformedGreetings) {
  std::string good = Greeting("8.0.36", kMySql8Caps, "caching_sha2_password");
  std::string protocol9 = good;
  protocol9[0] = 9;
  struct Case {
    const char* name;
    std::string payload;
  };
  // "cut in the nonce" keeps 1+7+4+5 = 17 bytes: the protocol byte, "8.0.36" plus its NUL, the
  // connection id, and 5 of the 8 first nonce bytes. After the ten zeros the packet ends with 12
  // nonce bytes, a 0 byte and 22 plugin bytes, 35 in all. Cutting 30 therefore leaves 5 of the 12
  // second-part bytes.
  const Case cases[] = {
      {"empty", ""},
      {"protocol 9", protocol9},
      {"version unterminated", Bytes().U8(10).str("8.0.36")},
      {"cut in the nonce", good.substr(0, 1 + 7 + 4 + 5)},
      {"cut in the second nonce part", good.substr(0, good.size() - 30)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorCode([&] { ParseServerHandshake(c.payload); }), CR_MALFORMED_PACKET) << c.name;
}

// The prefix is removed only when text follows "5.5.5-". "5.5.50-log" has a '0' after "5.5.5", not
// a '-', so it stays whole.
TEST(Handshake, VersionPrefix) {
  EXPECT_EQ(StripVersionPrefix("5.5.5-10.11.19-MariaDB"), "10.11.19-MariaDB");
  EXPECT_EQ(StripVersionPrefix("5.5.5-"), "5.5.5-");
  EXPECT_EQ(StripVersionPrefix("5.5.50-log"), "5.5.50-log");
}

// The server offers almost everything, yet the client takes only the first list. The second list
// stays off even when offered. The bool decides kConnectWithDb, and kDeprecateEof is taken only
// when the server offers it. A server without kProtocol41 is refused.
TEST(Handshake, ClientFlagsFollowTheServer) {
  uint32_t all = ChooseClientFlags(kMySql8Caps, true);
  for (uint32_t f :
       {cap::kProtocol41, cap::kSecureConnection, cap::kPluginAuth, cap::kPluginAuthLenencData, cap::kConnectWithDb,
        cap::kLongPassword, cap::kLongFlag, cap::kTransactions, cap::kDeprecateEof, cap::kMultiResults})
    EXPECT_TRUE(all & f) << f;
  for (uint32_t f : {cap::kCompress, cap::kSsl, cap::kLocalFiles, cap::kMultiStatements, cap::kConnectAttrs})
    EXPECT_FALSE(all & f) << f;
  EXPECT_FALSE(ChooseClientFlags(kMySql8Caps, false) & cap::kConnectWithDb);
  EXPECT_FALSE(ChooseClientFlags(kMySql8Caps & ~cap::kDeprecateEof, true) & cap::kDeprecateEof);
  EXPECT_EQ(ErrorCode([] { ChooseClientFlags(kMySql8Caps & ~cap::kProtocol41, false); }), CR_MALFORMED_PACKET);
}

TEST(Handshake, BuildsResponse) {
  HandshakeResponse r;
  r.maxPacketSize = 1u << 30;
  r.collation = 45;
  r.user = "root";
  r.authResponse = std::string_view("\x01\x00\x02", 3);
  r.database = "shop";
  r.authPlugin = "mysql_native_password";
  struct Case {
    const char* name;
    uint32_t flags;
    std::string expected;
  };
  // The fixed head is the flags, the max packet size, the collation, 23 zero bytes and the user
  // with its NUL. Each case then appends its own tail.
  auto head = [&](uint32_t flags) { return Bytes().U32(flags).U32(1u << 30).U8(45).zeros(23).nul("root"); };
  uint32_t base = cap::kProtocol41 | cap::kSecureConnection;
  // With kPluginAuthLenencData the auth response gets a lenenc length. Without it, one length byte
  // (3) precedes the bytes. The database and plugin are left out unless kConnectWithDb and
  // kPluginAuth are set, even though r holds both.
  const Case cases[] = {
      {"everything", base | cap::kPluginAuthLenencData | cap::kConnectWithDb | cap::kPluginAuth,
       head(base | cap::kPluginAuthLenencData | cap::kConnectWithDb | cap::kPluginAuth)
           .lenenc(r.authResponse)
           .nul("shop")
           .nul("mysql_native_password")},
      {"one-byte auth length, no db, no plugin", base, head(base).U8(3).str(r.authResponse)},
  };
  for (const Case& c : cases) {
    // The same r serves every case; only the flags change, so each difference in the output comes
    // from the flags alone.
    r.clientFlags = c.flags;
    EXPECT_EQ(BuildHandshakeResponse(r), c.expected) << c.name;
  }
}

TEST(Handshake, SslRequestIsTheResponseHeadWithItsFlags) {
  HandshakeResponse r;
  r.clientFlags = cap::kProtocol41 | cap::kSecureConnection | cap::kSsl;
  r.maxPacketSize = 1u << 30;
  r.collation = 45;
  r.user = "root";
  // The SSL request is the 32-byte head (4+4+1+23) with no user. get() gives EXPECT_EQ a
  // std::string to compare against.
  EXPECT_EQ(BuildSslRequest(r), Bytes().U32(r.clientFlags).U32(1u << 30).U8(45).zeros(23).get());
}

TEST(Handshake, AuthSwitchRequest) {
  // The nonce arrives with a trailing NUL, which the parser drops: s.nonce equals the 20-byte
  // kNonce.
  AuthSwitchRequest s = ParseAuthSwitchRequest(Bytes().U8(0xFE).nul("caching_sha2_password").str(kNonce).U8(0));
  EXPECT_EQ(s.plugin, "caching_sha2_password");
  EXPECT_EQ(s.nonce, kNonce);
  EXPECT_EQ(ErrorCode([] { ParseAuthSwitchRequest(""); }), CR_MALFORMED_PACKET);
  // ed25519's nonce is binary, sent without a NUL: a last byte of zero belongs to it.
  const std::string binary = std::string(31, '\x7f') + '\0';
  // In contrast with the first case, data keeps all 32 bytes, including the final zero.
  s = ParseAuthSwitchRequest(Bytes().U8(0xFE).nul("client_ed25519").str(binary));
  EXPECT_EQ(s.data, binary);
}

// ---- replies and result parts

TEST(Replies, OkErrEof) {
  // The affected rows use the two-byte lenenc form (FC 2C 01 = 300), followed by the last insert
  // id, the status, the warnings and the trailing info text.
  OkPacket ok = ParseOk(Bytes().U8(0).U8(0xFC).U16(300).U8(7).U16(0x0202).U16(1).str("info"));
  EXPECT_EQ(ok.affectedRows, 300u);
  EXPECT_EQ(ok.lastInsertId, 7u);
  EXPECT_EQ(ok.statusFlags, 0x0202);
  EXPECT_EQ(ok.warnings, 1);
  // An OK packet whose header is 0xFE, the terminator form, is also accepted by ParseOk.
  EXPECT_EQ(ParseOk(direct_test::Ok(0x0200, 0xFE)).statusFlags, 0x0200);
  EXPECT_EQ(ParseEof(direct_test::Eof(0x0008)), 0x0008);

  // The "#28000" state marker is skipped, so what() holds only the message.
  MySQLError e = ParseErr(direct_test::Err(1045, "Access denied"));
  EXPECT_EQ(e.Code(), 1045u);
  EXPECT_STREQ(e.what(), "Access denied");
  // An error without a state marker still parses: the message starts right after the code.
  MySQLError early = ParseErr(Bytes().U8(0xFF).U16(1040).str("Too many connections"));
  EXPECT_EQ(early.Code(), 1040u);
  EXPECT_STREQ(early.what(), "Too many connections");

  // Each of these stops early: an empty input, an OK with no status, an EOF with no status, and an
  // ERR with no code.
  EXPECT_EQ(ErrorCode([] { ParseOk(""); }), CR_MALFORMED_PACKET);
  EXPECT_EQ(ErrorCode([] { ParseOk(Bytes().U8(0).U8(0).U8(0).get()); }), CR_MALFORMED_PACKET);
  EXPECT_EQ(ErrorCode([] { ParseEof(Bytes().U8(0xFE).U16(0).get()); }), CR_MALFORMED_PACKET);
  EXPECT_EQ(ErrorCode([] { ParseErr(Bytes().U8(0xFF).get()); }), CR_MALFORMED_PACKET);
}

TEST(Replies, TerminatorOrRow) {
  EXPECT_TRUE(IsResultTerminator(direct_test::Eof()));
  EXPECT_TRUE(IsResultTerminator(direct_test::Ok(0, 0xFE)));
  EXPECT_FALSE(IsResultTerminator(Bytes().lenenc("x")));
  // A row whose first value is 16 MiB or more starts with the 0xFE length prefix.
  EXPECT_FALSE(IsResultTerminator(Bytes().lenenc(std::string(kMaxPacketSize, 'v'))));
}

TEST(ResultParts, ColumnDefinition) {
  // The arguments are type 246, flags 0x1001, charset 63, length 12 and decimals 2; each one is
  // checked separately below.
  ColumnDef c = ParseColumnDefinition(direct_test::ColumnDefinition("price", 246, 0x1001, 63, 12, 2));
  EXPECT_EQ(c.db, "db1");
  EXPECT_EQ(c.table, "t");
  EXPECT_EQ(c.orgTable, "t_org");
  EXPECT_EQ(c.name, "price");
  EXPECT_EQ(c.orgName, "price_org");
  EXPECT_EQ(c.type, 246);
  EXPECT_EQ(c.flags, 0x1001u | 0x8000u);  // NUM_FLAG added as the client library does
  EXPECT_EQ(c.charsetnr, 63);
  EXPECT_EQ(c.length, 12u);
  EXPECT_EQ(c.decimals, 2);

  struct NumCase {
    uint8_t type;
    uint32_t length;
    bool numeric;
  };
  // Each pair says whether 0x8000 is added. The same type can differ by length, as the two type-7
  // cases show, so the flag depends on both values.
  for (const NumCase& n : {NumCase{0, 5, true}, NumCase{1, 4, true}, NumCase{6, 0, true}, NumCase{7, 19, false},
                           NumCase{7, 14, true}, NumCase{9, 8, true}, NumCase{10, 10, false}, NumCase{13, 4, true},
                           NumCase{16, 3, false}, NumCase{246, 12, true}, NumCase{253, 20, false}})
    EXPECT_EQ(ParseColumnDefinition(direct_test::ColumnDefinition("n", n.type, 0, 63, n.length)).flags,
              n.numeric ? 0x8000u : 0u)
        << int(n.type) << "/" << n.length;

  std::string good = direct_test::ColumnDefinition("x", 3);
  // The input is cut at 0 bytes, at 5 bytes (inside "def"'s lenenc), and at 3 bytes before the end
  // (inside the trailing fields).
  for (size_t n : {size_t{0}, size_t{5}, good.size() - 3})
    EXPECT_EQ(ErrorCode([&] { ParseColumnDefinition(good.substr(0, n)); }), CR_MALFORMED_PACKET) << n;
  std::string wrongFixed = good;
  // The fixed part after the names takes 1+2+4+1+2+1+2 = 13 bytes, so size-13 is its leading 0x0C
  // byte. Any other value there must be rejected.
  wrongFixed[good.size() - 13] = 0x0B;
  EXPECT_EQ(ErrorCode([&] { ParseColumnDefinition(wrongFixed); }), CR_MALFORMED_PACKET);
}

TEST(ResultParts, TextRow) {
  // The four values are "42", a NULL marker, an empty string and a value with an embedded NUL. The
  // empty string is not NULL: isNull is false and length is 0.
  std::string row = Bytes().lenenc("42").U8(0xFB).lenenc("").lenenc(std::string("a\0b", 3));
  FieldValue v[4];
  ParseTextRow(row, v, 4);
  EXPECT_EQ(v[0].Bytes(), "42");
  EXPECT_TRUE(v[1].isNull);
  EXPECT_FALSE(v[2].isNull);
  EXPECT_EQ(v[2].length, 0u);
  EXPECT_EQ(v[3].Bytes(), std::string_view("a\0b", 3));
  // Views into the packet, not copies.
  EXPECT_EQ(v[0].data, row.data() + 1);

  struct Bad {
    const char* name;
    std::string row;
    size_t count;
  };
  // The count must match the row exactly, in both directions. A length past the end and a 0xFF
  // prefix are both malformed.
  for (const Bad& c :
       {Bad{"fewer values", Bytes().lenenc("1"), 2}, Bad{"more values", Bytes().lenenc("1").lenenc("2"), 1},
        Bad{"value past end", Bytes().U8(9).str("abc"), 1}, Bad{"0xFF prefix", Bytes().U8(0xFF), 1}})
    EXPECT_EQ(ErrorCode([&] { ParseTextRow(c.row, v, c.count); }), CR_MALFORMED_PACKET) << c.name;
}

// ---- scrambles (expected values computed with Python's hashlib)

TEST(Scrambles, KnownVectors) {
  struct Case {
    const char* name;
    std::string password;
    std::string nonce;
    // 40 hex digits, which FromHex turns into 20 bytes.
    const char* native;
    // 64 hex digits, which FromHex turns into 32 bytes.
    const char* sha2;
  };
  std::string counting;
  // The nonce is the bytes 1 through 20.
  for (char i = 1; i <= 20; ++i) counting.push_back(i);
  const Case cases[] = {
      {"ascii", "secret", counting, "b3a9479d408e6fcd6ea8613849b7e83a550c1eae",
       "746ebe205d56a0707acb3e796e834e0dd7b1d61743b26bd5202c7a623230c7c9"},
      {"utf8 with space", "p\xc3\xa4ss w0rd!", "abcdefghijklmnopqrst", "b18deb4de7e43512dc2dea2fc412d6ef5e73698b",
       "4ab70ff8277894ff244c97a7d4a16eaf18b7cc09e276d19e177ab586101e3327"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativePasswordScramble(c.password, c.nonce), FromHex(c.native)) << c.name;
    EXPECT_EQ(CachingSha2Scramble(c.password, c.nonce), FromHex(c.sha2)) << c.name;
  }
  // An empty password gives an empty scramble with both methods.
  EXPECT_EQ(NativePasswordScramble("", counting), "");
  EXPECT_EQ(CachingSha2Scramble("", counting), "");
}

TEST(Scrambles, RsaEncryptedPasswordDecryptsToXoredPassword) {
  // The test is skipped when Unavailable gives a nonempty reason, and the reason is shown.
  if (const std::string why = direct_test::TestRsaKey::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const direct_test::TestRsaKey& key = direct_test::TestRsaKey::Shared();
  std::string cipher = RsaEncryptPassword("pw", kNonce, key.Pem());
  // An RSA ciphertext is as long as the key's modulus in bytes.
  ASSERT_EQ(cipher.size(), 256u);
  // The plaintext is the password plus its NUL terminator, each byte XORed with the matching nonce
  // byte.
  EXPECT_EQ(key.Decrypt(cipher), std::string({'p' ^ 'a', 'w' ^ 'b', '\0' ^ 'c'}));
}

TEST(Scrambles, RsaEncryptionRefusesWhatIsNotAKey) {
  // Text that is not a key gives CR_UNKNOWN_ERROR, not CR_MALFORMED_PACKET.
  EXPECT_EQ(ErrorCode([] { RsaEncryptPassword("pw", kNonce, "not a key"); }), CR_UNKNOWN_ERROR);
}

// A server's real public key is read by the system's decoder on both systems; where the system
// has no RSA-OAEP (wine 8's CNG) the failure says so instead of blaming the key.
TEST(Scrambles, RsaPublicKeyOfAServerIsRead) {
  const std::string pem =
      "-----BEGIN PUBLIC KEY-----\n"
      "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA3+pE9RKmIAFGDlwAHhtY\n"
      "wEzOZLwtBRvXbNz4sx3myJRw+3vBJESHyVAxYTw7J8za7r3H1/vV36FOmUrtqH7Y\n"
      "G0uu+zxvsMqGm4qmuD0qJAQG1QZkfXIaiLzP5TTT/w/sL7NSpClTYgt0bdk+gltf\n"
      "EIo6deADnhRBVi9w6GYbtraJD9KuCR6O4Pm8FjJTvNqQneJ1QYZPTce+Zum999TF\n"
      "k+BABavsaHg233d0u1vUMZ4uutl6q6z12ikUgUUtqeJf7sXRe9PdmwwWdyWBKV11\n"
      "CTw1OcIVsIjZrilFPr32j6XDAB3YFMgkhhlkUMgn0euDFxW9KKhiMfRFLe9yVQjW\n"
      "uQIDAQAB\n"
      "-----END PUBLIC KEY-----\n";
  // The test passes either with a 256-byte ciphertext or with a MySQLError that names the missing
  // system support. A MySQLError with any other message fails the test.
  try {
    EXPECT_EQ(RsaEncryptPassword("pw", kNonce, pem).size(), 256u);
  } catch (const MySQLError& e) {
    EXPECT_NE(std::string(e.what()).find("not offered by this system"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace db::direct
