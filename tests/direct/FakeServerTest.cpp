// The direct mode against a scripted server, for what needs a socket: rows checked against
// their columns in both connection modes, and time-outs. The login and the results themselves
// are tested without a socket (LoginMachineTest, ResultMachineTest, SessionTest).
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
#include "access/direct/Protocol.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"
#include "tests/direct/FakeServer.h"

namespace db::direct {
namespace {

using direct_test::Bytes;
using direct_test::ErrorCode;
using direct_test::FakeServer;
using direct_test::Peer;
using namespace std::chrono_literals;

void Expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("fake server: " + what);
}

ConnectParams Params(unsigned port) {
  ConnectParams p;
  p.host = "127.0.0.1";
  p.port = port;
  p.user = "u";
  p.password = "pw";
  p.database = "shop";
  p.charset = "utf8mb4";
  p.connectTimeout = 5s;
  p.readTimeout = 5s;
  return p;
}

// ---- rows against their columns, in both connection modes

struct RowsCase {
  const char* name;
  int columns;
  std::vector<std::string> rows;
  size_t rowsBeforeError;  // rows a streaming result gives before the error
  bool error;
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

struct Mode {
  const char* name;
  std::unique_ptr<Session> (*open)(const ConnectParams&);
  bool streaming;
};

const Mode kDirectModes[] = {{"DirectStreaming", OpenDirectSession, true},
                             {"DirectBuffered", OpenDirectSession, false}};
const Mode kLibraryModes[] = {{"LibraryStreaming", OpenLibSession, true}, {"LibraryBuffered", OpenLibSession, false}};

class FakeRows : public ::testing::TestWithParam<std::tuple<RowsCase, Mode>> {};

TEST_P(FakeRows, RowsNotMatchingTheColumnsFailAndAnEarlyEndGivesFewerRows) {
  const auto& [c, mode] = GetParam();
  if (mode.open == OpenLibSession && !LibraryModeAvailable()) GTEST_SKIP() << "no client library mode in this build";
  FakeServer server([&](Peer& p) {
    const uint32_t flags = direct_test::AcceptAnyLogin(p);
    p.StartCommand();
    Expect(p.receive() == "\x03SELECT rows", "query text");
    direct_test::ServeRows(p, flags, c.columns, c.rows);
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
INSTANTIATE_TEST_SUITE_P(Short, FakeRows,
                         ::testing::Combine(::testing::ValuesIn(kShortRows),
                                            ::testing::Values(kDirectModes[0], kDirectModes[1], kLibraryModes[0],
                                                              kLibraryModes[1])),
                         RowsName);
INSTANTIATE_TEST_SUITE_P(Long, FakeRows,
                         ::testing::Combine(::testing::ValuesIn(kLongRows), ::testing::ValuesIn(kDirectModes)),
                         RowsName);

// ---- time-outs

const std::string kNonce = "0123456789abcdefghij";

double SecondsOf(const std::function<void()>& f) {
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

// The limits are short so that the cases take a fraction of a second; a time-out is never
// earlier than its limit.
TEST_P(FakeSilentLogin, ConnectTimeoutCoversTheHandshake) {
  FakeServer server([&](Peer& p) {
    GetParam().script(p);
    p.drainUntilClosed();
  });
  ConnectParams params = Params(server.port());
  params.connectTimeout = 300ms;
  std::string message;
  unsigned code = 0;
  const double seconds = SecondsOf([&] {
    try {
      OpenDirectSession(params);
    } catch (const MySQLError& e) {
      code = e.Code();
      message = e.what();
    }
  });
  EXPECT_EQ(code, CR_SERVER_LOST) << message;
  EXPECT_NE(message.find("connect time-out of 300 ms"), std::string::npos) << message;
  EXPECT_GE(seconds, 0.3);
  EXPECT_EQ(server.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeSilentLogin,
    ::testing::Values(SilentCase{"NoGreeting", [](Peer&) {}},
                      SilentCase{"NoAnswerToTheResponse",
                                 [](Peer& p) {
                                   direct_test::SendGreeting(p, false);
                                   p.receive();
                                 }},
                      SilentCase{"NoTlsHandshakeAfterTheRequest",
                                 [](Peer& p) {
                                   direct_test::SendGreeting(p, true);
                                   p.receive();
                                 }},
                      SilentCase{"TrickleOfSwitchRequests",
                                 [](Peer& p) {
                                   // Each reply comes in time; only the whole exceeds the limit.
                                   direct_test::SendGreeting(p, false);
                                   p.receive();
                                   try {
                                     for (int i = 0; i < 3; ++i) {
                                       std::this_thread::sleep_for(120ms);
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
    direct_test::AcceptAnyLogin(p);
    p.StartCommand();
    p.receive();
    p.send(Bytes().U8(1));
    p.send(direct_test::ColumnDefinition("a", 3));
    p.send(Bytes().lenenc("1"));
    p.drainUntilClosed();
  });
  ConnectParams params = Params(server.port());
  params.readTimeout = 200ms;
  auto s = OpenDirectSession(params);
  std::string message;
  const double seconds = SecondsOf([&] {
    try {
      auto r = s->Query("SELECT a", streaming);
      while (r->Fetch()) {}
    } catch (const MySQLError& e) {
      EXPECT_EQ(e.Code(), CR_SERVER_LOST);
      message = e.what();
    }
  });
  EXPECT_NE(message.find("read time-out of 200 ms"), std::string::npos) << message;
  EXPECT_GE(seconds, 0.2);
  EXPECT_EQ(ErrorCode([&] { s->Query("SELECT 1", false); }), CR_SERVER_GONE_ERROR);
  s.reset();
  EXPECT_EQ(server.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, FakeSilentResult, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Streaming" : "Buffered"; });

}  // namespace
}  // namespace db::direct
