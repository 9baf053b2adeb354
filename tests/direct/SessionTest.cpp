// Sessions of the direct mode over a scripted channel instead of a socket: the driver of the
// result machine (streaming and buffered results, a result dropped half read, results after the
// first) and a session that stays failed after a broken reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/MySQLError.h"
#include "access/Session.h"
#include "access/direct/Connection.h"
#include "access/direct/DirectSession.h"
#include "access/direct/Protocol.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"
#include "tests/direct/Script.h"

namespace db::direct {
namespace {

using direct_test::Bytes;
using direct_test::Client;
using direct_test::ClientWhere;
using direct_test::Command;
using direct_test::ErrorCode;
using direct_test::Server;
using direct_test::ServerRaw;
using direct_test::Turn;

constexpr uint32_t kCaps = cap::kProtocol41 | cap::kSecureConnection | cap::kPluginAuth | cap::kPluginAuthLenencData |
                           cap::kLongPassword | cap::kLongFlag | cap::kTransactions | cap::kMultiResults |
                           cap::kDeprecateEof;

std::string Greeting(uint32_t caps) { return direct_test::GreetingPacket({.caps = caps}); }

// The login every session here starts with; without DEPRECATE_EOF when eofPackets.
std::vector<Turn> Login(bool eofPackets = false) {
  return {Server(Greeting(eofPackets ? kCaps & ~cap::kDeprecateEof : kCaps)),
          ClientWhere([](std::string_view) { return std::string(); }), Server(direct_test::Ok())};
}

std::vector<Turn> Quit() { return {Command(), Client("\x01")}; }

std::vector<Turn> Join(std::vector<std::vector<Turn>> parts) {
  std::vector<Turn> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// "SELECT a, b" answered with two rows, ended with status.
std::vector<Turn> TwoRows(bool deprecateEof, uint16_t status) {
  std::vector<Turn> t{Command(), Client("\x03SELECT a, b"), Server(Bytes().U8(2)),
                      Server(direct_test::ColumnDefinition("a", 253)),
                      Server(direct_test::ColumnDefinition("b", 252, 16, 63, 65535))};
  if (!deprecateEof) t.push_back(Server(direct_test::Eof()));
  t.push_back(Server(Bytes().lenenc("1").U8(0xFB)));
  t.push_back(Server(Bytes().lenenc("").lenenc(std::string("x\0y", 3))));
  t.push_back(Server(deprecateEof ? direct_test::Ok(status, 0xFE) : direct_test::Eof(status)));
  return t;
}

ConnectParams Params() {
  ConnectParams p;
  p.host = "127.0.0.1";
  p.user = "u";
  p.password = "pw";
  p.charset = "utf8mb4";
  return p;
}

std::unique_ptr<Session> Open(direct_test::Script& script) {
  return OpenDirectSession(Connection(std::make_unique<direct_test::ScriptedChannel>(script)), Params());
}

class SessionEndings : public ::testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(SessionEndings, StreamingAndBufferedResultsAndTheStatusThatEndsThem) {
  const auto [deprecateEof, chunk] = GetParam();
  std::vector<Turn> turns = Login(!deprecateEof);
  for (int mode = 0; mode < 2; ++mode)
    turns =
        Join({turns, TwoRows(deprecateEof, 0x0202), {Command(), Client("\x03SET x"), Server(direct_test::Ok(0x0002))}});
  turns = Join(
      {turns, TwoRows(deprecateEof, 0x0002), {Command(), Client("\x03SELECT 3"), Server(direct_test::Ok())}, Quit()});
  direct_test::Script script(turns, chunk);
  {
    auto s = Open(script);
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
    EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 3", false); }), CR_COMMANDS_OUT_OF_SYNC);
    dropped.reset();  // reads the rest, so the next statement finds the stream at its start
    EXPECT_EQ(s->Query("SELECT 3", false), nullptr);
  }
  EXPECT_EQ(script.Failures(), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionEndings, ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "DeprecateEof" : "EofPackets") +
                                  (std::get<1>(info.param) ? "_ByteByByte" : "");
                         });

TEST(Session, LargeRowsAreWholeInBothModes) {
  const std::string big(200000, 'b');
  const std::string huge(kMaxPacketSize + 10, 'h');
  std::vector<Turn> turns = Login();
  for (int mode = 0; mode < 2; ++mode)
    turns = Join({turns,
                  {Command(), Client("\x03SELECT big"), Server(Bytes().U8(2)),
                   Server(direct_test::ColumnDefinition("a", 252)), Server(direct_test::ColumnDefinition("b", 252)),
                   Server(Bytes().lenenc(big).U8(0xFB)), Server(Bytes().lenenc("s").lenenc("t")),
                   Server(Bytes().lenenc(huge).lenenc(big)), Server(direct_test::Ok(0x0002, 0xFE))}});
  direct_test::Script script(Join({turns, Quit()}), 65536);
  {
    auto s = Open(script);
    for (bool streaming : {true, false}) {
      auto r = s->Query("SELECT big", streaming);
      std::vector<std::string> values;
      while (const FieldValue* v = r->Fetch())
        for (int i = 0; i < 2; ++i) values.push_back(v[i].isNull ? "NULL" : std::string(v[i].Bytes()));
      ASSERT_EQ(values.size(), 6u);
      EXPECT_TRUE(values[0] == big);
      EXPECT_EQ(values[1], "NULL");
      EXPECT_EQ(values[2], "s");
      EXPECT_EQ(values[3], "t");
      EXPECT_TRUE(values[4] == huge);
      EXPECT_TRUE(values[5] == big);
    }
  }
  EXPECT_EQ(script.Failures(), "");
}

struct BrokenCase {
  const char* name;
  std::vector<Turn> reply;  // the answer to "SELECT 1"
  unsigned code;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class SessionBrokenReply : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(SessionBrokenReply, FailsClearlyAndTheSessionStaysFailed) {
  const BrokenCase& c = GetParam();
  for (bool streaming : {true, false}) {
    direct_test::Script script(Join({Login(), {Command(), Client("\x03SELECT 1")}, c.reply}));
    auto s = Open(script);
    unsigned code = ErrorCode([&] {
      auto r = s->Query("SELECT 1", streaming);
      while (r && r->Fetch()) {}
    });
    EXPECT_EQ(code, c.code) << streaming;
    // Nothing more is read from a stream that cannot be trusted, nor written to it.
    EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 1", false); }), CR_SERVER_GONE_ERROR) << streaming;
    EXPECT_TRUE(s->Broken());
    s.reset();
    EXPECT_EQ(script.Failures(false), "");
  }
}

const BrokenCase kBrokenCases[] = {
    {"EmptyPacket", {Server("")}, CR_MALFORMED_PACKET},
    {"RowWithTooFewValues",
     {Server(Bytes().U8(2)), Server(direct_test::ColumnDefinition("a", 3)),
      Server(direct_test::ColumnDefinition("b", 3)), Server(Bytes().lenenc("1"))},
     CR_MALFORMED_PACKET},
    {"LargeRowWithTooFewValues",
     {Server(Bytes().U8(2)), Server(direct_test::ColumnDefinition("a", 3)),
      Server(direct_test::ColumnDefinition("b", 3)), Server(Bytes().lenenc(std::string(100000, 'v')))},
     CR_MALFORMED_PACKET},
    {"PacketsOutOfOrder",
     {Server(Bytes().U8(1)), ServerRaw(Bytes().packet(direct_test::ColumnDefinition("a", 3), 9))},
     CR_MALFORMED_PACKET},
    {"ClosedMidPacket", {Server(Bytes().U8(1)), ServerRaw(Bytes().U24(100).U8(2).str("partial"))}, CR_SERVER_LOST},
    {"ClosedBeforeReplying", {}, CR_SERVER_LOST},
};

INSTANTIATE_TEST_SUITE_P(Cases, SessionBrokenReply, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return info.param.name; });

TEST(Session, TheServersErrorLeavesTheSessionUsable) {
  for (bool streaming : {true, false}) {
    direct_test::Script script(
        Join({Login(),
              {Command(), Client("\x03SELECT 1"), Server(Bytes().U8(1)), Server(direct_test::ColumnDefinition("a", 3)),
               Server(Bytes().lenenc("1")), Server(direct_test::Err(1317, "Query execution was interrupted")),
               Command(), Client("\x03SELECT 2"), Server(direct_test::Ok())},
              Quit()}));
    {
      auto s = Open(script);
      EXPECT_EQ(ErrorCode([&] {
                  auto r = s->Query("SELECT 1", streaming);
                  while (r->Fetch()) {}
                }),
                1317u);
      EXPECT_FALSE(s->Broken());
      EXPECT_EQ(s->Query("SELECT 2", false), nullptr);
    }
    EXPECT_EQ(script.Failures(), "") << streaming;
  }
}

TEST(Session, ClosedWhileIdleFailsTheNextStatement) {
  direct_test::Script script(Join({Login(), {Command(), Client("\x03SELECT 1")}}));
  auto s = Open(script);
  EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 1", false); }), CR_SERVER_LOST);
  EXPECT_TRUE(s->Broken());
}

TEST(Session, EndlessMoreResultsLeaveTheSessionFailed) {
  std::vector<Turn> turns = Join({Login(),
                                  {Command(), Client("\x03"
                                                     "CALL p()")}});
  for (int i = 0; i < 1001; ++i) turns.push_back(Server(direct_test::Ok(0x000A)));
  direct_test::Script script(turns);
  auto s = Open(script);
  EXPECT_EQ(ErrorCode([&] { s->Query("CALL p()", true); }), CR_MALFORMED_PACKET);
  EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 1", false); }), CR_SERVER_GONE_ERROR);
}

}  // namespace
}  // namespace db::direct
