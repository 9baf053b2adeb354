// TLS and the login methods over both connection modes: against a scripted server what no real
// one does (its TLS end is OpenSSL's, Linux only), and the ed25519 login against the real one.
#include <gtest/gtest.h>

#include <stdexcept>

#include "access/MyConnection.h"
#include "access/MySQLError.h"
#include "tests/access/TlsFixture.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/FakeServer.h"
#include "tests/direct/ServerTls.h"
#include "tests/support/LiveServer.h"

using namespace db;
using direct_test::Peer;
using testing_support::Exec;

using tls_test::Mode;
using tls_test::Scalar;
using tls_test::Verified;

namespace {

std::string ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Direct" : "Library"; }

// ---- the real server (what both systems share is in TlsLiveTest.cpp)

class Ed25519Live : public tls_test::ModeTest {};

TEST_P(Ed25519Live, an_ed25519_account_logs_in) {
  auto root = testing_support::MakeConnection(false);
  root->Open();
  if (Scalar(*root,
             "SELECT 'x', COUNT(*) FROM information_schema.PLUGINS WHERE PLUGIN_NAME = 'ed25519' AND "
             "PLUGIN_STATUS = 'ACTIVE'") == "0")
    GTEST_SKIP() << "the test server has no ed25519 plugin (scripts/mariadb-sandbox could not get mariadb-server's "
                    "auth_ed25519.so)";
  const std::string user = std::string("tarvix_ed_") + (GetParam() ? "direct" : "library");
  // Several passwords, so that a nonce or key byte handled wrong shows up.
  // (An empty password gives an empty key, which the server never accepts, whatever the client.)
  for (const std::string password : {"s3cret-ed", "ünïcødé and a rather long pass phrase of many words, 1234567890"}) {
    SCOPED_TRACE(password);
    Exec("DROP USER IF EXISTS '" + user + "'@'%'");
    Exec("CREATE USER '" + user + "'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('" + password + "')");
    for (int attempt = 0; attempt < 8; ++attempt) {  // a fresh nonce each time
      auto con = Connection(TlsSettings{});
      con->Username = user;
      con->Password = password;
      con->Open();
      EXPECT_EQ(Scalar(*con, "SELECT 'x', CURRENT_USER()"), user + "@%");
    }
    auto wrong = Connection(TlsSettings{});
    wrong->Username = user;
    wrong->Password = password + "x";
    try {
      wrong->Open();
      ADD_FAILURE() << "a wrong password opened";
    } catch (const MySQLError& e) {
      EXPECT_EQ(e.Code(), 1045u) << e.what();
    }
  }
  Exec("DROP USER IF EXISTS '" + user + "'@'%'");
}

INSTANTIATE_TEST_SUITE_P(Modes, Ed25519Live, ::testing::Bool(), ModeName);

// ---- a scripted server: what the real one never does

struct FakeCase {
  const char* name;
  std::function<void(Peer&)> script;
  bool serverTls;  // the script answers with TLS
  TlsSettings (*tls)();
  unsigned code;      // 0: the connection opens
  const char* error;  // a part of the message (checked in direct mode; the library words its own)
  bool encrypted;     // when it opens
};

void PrintTo(const FakeCase& c, std::ostream* os) { *os << c.name; }

class TlsFakeLogin : public ::testing::TestWithParam<std::tuple<FakeCase, bool>> {};

TEST_P(TlsFakeLogin, connects_or_fails_naming_the_cause) {
  const auto& [c, direct] = GetParam();
  if (c.serverTls && !direct_test::TestPki::Unavailable().empty()) GTEST_SKIP() << direct_test::TestPki::Unavailable();
  direct_test::FakeServer server([&](Peer& p) {
    try {
      c.script(p);
      p.drainUntilClosed();
    } catch (const std::runtime_error&) {
      if (c.code == 0) throw;  // a failing client may leave the script half-way
    }
  });
  auto con = testing_support::MakeConnection(direct);
  con->Server = "127.0.0.1";
  con->Port = server.port();
  con->ConnectionTimeout = 5;
  con->Options.Tls = c.tls();
  try {
    con->Open();
    EXPECT_EQ(c.code, 0u) << "opened";
    EXPECT_EQ(con->Encryption().Encrypted(), c.encrypted);
  } catch (const MySQLError& e) {
    EXPECT_EQ(e.Code(), c.code) << e.what();
    if (direct) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  con.reset();
  EXPECT_EQ(server.finish(), "");
}

direct_test::ServerTlsContext* ValidCertificate() { return direct_test::Pki().serverContext(false); }
direct_test::ServerTlsContext* ExpiredCertificate() { return direct_test::Pki().serverContext(true); }
TlsSettings Preferred() { return TlsSettings{}; }
TlsSettings Required() { return Mode(TlsMode::kRequired); }
TlsSettings VerifiedByTheTestCa() { return Verified(direct_test::Pki().caFile()); }

const FakeCase kFakeCases[] = {
    {"PreferredWithoutTlsOfferedStaysPlain", [](Peer& p) { direct_test::AcceptAnyLogin(p); }, false, Preferred, 0, "",
     false},
    {"RequiredWithoutTlsOfferedFails", [](Peer& p) { direct_test::AcceptAnyLogin(p); }, false, Required,
     CR_SSL_CONNECTION_ERROR, "TLS is required, but the server does not offer it", false},
    {"VerifiedAgainstTheRightCa", [](Peer& p) { direct_test::AcceptAnyLogin(p, ValidCertificate()); }, true,
     VerifiedByTheTestCa, 0, "", true},
    {"ExpiredCertificate", [](Peer& p) { direct_test::AcceptAnyLogin(p, ExpiredCertificate()); }, true,
     VerifiedByTheTestCa, CR_SSL_CONNECTION_ERROR, "certificate has expired", false},
    {"PlainTextAnswerToTheTlsRequest",
     [](Peer& p) {
       direct_test::SendGreeting(p, true);
       p.receive();
       p.send(direct_test::Ok());
     },
     false, Preferred, CR_SSL_CONNECTION_ERROR, "not TLS", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TlsFakeLogin, ::testing::Combine(::testing::ValuesIn(kFakeCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Direct" : "_Library");
                         });

struct StreamCase {
  const char* name;
  std::function<void(Peer&)> reply;  // the server's answer to the query, over TLS
  const char* error;                 // checked in direct mode
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class TlsFakeStream : public ::testing::TestWithParam<std::tuple<StreamCase, bool>> {};

TEST_P(TlsFakeStream, a_broken_tls_stream_fails_the_statement_and_the_connection) {
  const auto& [c, direct] = GetParam();
  if (!direct_test::TestPki::Unavailable().empty()) GTEST_SKIP() << direct_test::TestPki::Unavailable();
  direct_test::FakeServer server([&](Peer& p) {
    direct_test::AcceptAnyLogin(p, ValidCertificate());
    p.StartCommand();
    p.receive();
    c.reply(p);
    try {
      p.drainUntilClosed();
    } catch (const std::runtime_error&) {}
  });
  auto con = testing_support::MakeConnection(direct);
  con->Server = "127.0.0.1";
  con->Port = server.port();
  con->ReadTimeout = 5;
  con->Open();
  ASSERT_TRUE(con->Encryption().Encrypted());
  try {
    con->ExecSQL("SELECT 1");
    ADD_FAILURE() << "answered";
  } catch (const MySQLError& e) {
    // The library reports a broken TLS stream as a TLS error of its own.
    if (direct) {
      EXPECT_EQ(e.Code(), CR_SERVER_LOST) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(con->Broken());
  con.reset();
  EXPECT_EQ(server.finish(), "");
}

const StreamCase kStreamCases[] = {
    {"AlertMidStream", [](Peer& p) { p.sendCloseNotify(); }, "alert 'close notify'"},
    {"PlainTextPacketAfterTheUpgrade",
     [](Peer& p) { p.sendBeneathTls(direct_test::Bytes().packet(direct_test::Ok(), 1)); }, "not TLS"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TlsFakeStream, ::testing::Combine(::testing::ValuesIn(kStreamCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Direct" : "_Library");
                         });

}  // namespace
