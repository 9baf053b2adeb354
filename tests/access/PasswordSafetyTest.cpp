// The password never reaches a server whose identity nothing vouches for: a scripted server that
// offers no TLS and asks for the password itself (caching_sha2_password's full authentication),
// in both connection modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "access/MySQLError.h"
#include "access/Session.h"
#include "access/direct/Auth.h"
#include "tests/direct/Bytes.h"
#include "tests/direct/ErrorCode.h"
#include "tests/direct/FakeServer.h"
#include "tests/direct/TestRsaKey.h"
#include "tests/support/TestSystem.h"

namespace {

using direct_test::Peer;
using direct_test::TestRsaKey;

const std::string kPassword = "s3cret-of-the-shop";
const std::string kNonce = "0123456789abcdefghij";  // SendGreeting's

enum class Key { None, Pinned, Allowed };

struct Case {
  const char* name;
  db::TlsMode tls;
  Key key;
  unsigned code;  // 0: the login succeeds
};

struct Seen {
  bool loginPacket = false;   // a handshake response arrived
  bool keyRequested = false;  // the client asked for the server's key
  std::string password;       // what the client sent as the password, decrypted
  std::string afterFullAuth;  // bytes the client sent after being asked for the password
};

// Greets without TLS, offering caching_sha2_password, asks for full authentication and plays the
// key exchange the client chooses, recording what the client sent.
void Serve(Peer& p, Seen& seen) {
  direct_test::SendGreeting(p, false, "caching_sha2_password");
  std::string packet;
  try {
    packet = p.receive();
  } catch (const std::exception&) {
    return;  // closed before logging in
  }
  if (packet.size() == 32) return;  // an SSL request: not to be answered by a server without TLS
  seen.loginPacket = true;
  // A client that answered with another method is switched, as a real server does.
  if (packet.find("caching_sha2_password") == std::string::npos) {
    p.send(direct_test::Bytes().U8(0xFE).nul("caching_sha2_password").str(kNonce).U8(0));
    try {
      p.receive();
    } catch (const std::exception&) {
      return;
    }
  }
  p.send("\x01\x04");
  try {
    packet = p.receive();
  } catch (const std::exception&) {
    return;
  }
  if (packet == "\x02") {
    seen.keyRequested = true;
    p.send("\x01" + TestRsaKey::Shared().Pem());
    packet = p.receive();
  }
  if (packet.size() == 256) {
    const std::string sent = TestRsaKey::Shared().Decrypt(packet);
    seen.password = sent == db::direct::XorPasswordWithNonce(kPassword, kNonce) ? kPassword : "(garbled)";
    p.send(direct_test::Ok());
  }
  seen.afterFullAuth = packet + p.drainUntilClosed();
}

class PasswordSafety : public testing::TestWithParam<std::tuple<bool, Case>> {};

TEST_P(PasswordSafety, the_password_goes_only_where_it_is_protected) {
  const auto& [direct, c] = GetParam();
  if (!direct && !db::LibraryModeAvailable()) GTEST_SKIP() << "no client library mode in this build";
  if (const std::string why = TestRsaKey::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string keyFile = testing_support::NewTempFolder("tarvix-key") + "/server-key.pem";
  // Making the key takes a while: only the cases that pin it write it.
  if (c.key == Key::Pinned) std::ofstream(keyFile, std::ios::binary) << TestRsaKey::Shared().Pem();

  Seen seen;
  // Two connections: the client library's login looks at the greeting on one of its own first.
  direct_test::FakeServer server([&](Peer& p) { Serve(p, seen); }, 2);
  db::ConnectParams params;
  params.host = "127.0.0.1";
  params.port = server.port();
  params.user = "u";
  params.password = kPassword;
  params.charset = "utf8mb4";
  params.connectTimeoutSec = 5;
  params.readTimeoutSec = 5;
  params.tls.mode = c.tls;
  if (c.key == Key::Pinned) params.serverKey.publicKeyFile = keyFile;
  if (c.key == Key::Allowed) params.serverKey.allowFromServer = true;

  std::string message;
  const unsigned code = direct_test::ErrorCode([&] {
    try {
      auto session = direct ? db::OpenDirectSession(params) : db::OpenLibSession(params);
    } catch (const db::MySQLError& e) {
      message = e.what();
      throw;
    }
  });
  EXPECT_EQ(server.finish(), "");
  std::filesystem::remove_all(std::filesystem::path(keyFile).parent_path());

  EXPECT_EQ(code, c.code) << message;
  if (c.code == 0) {
    EXPECT_EQ(seen.password, kPassword);
    EXPECT_EQ(seen.keyRequested, c.key == Key::Allowed) << "a pinned key is never asked for";
    return;
  }
  EXPECT_FALSE(seen.keyRequested);
  EXPECT_EQ(seen.afterFullAuth.find(kPassword), std::string::npos);
  EXPECT_TRUE(seen.password.empty());
  EXPECT_LT(seen.afterFullAuth.size(), 16u) << "nothing but a farewell may follow the request for the password";
  if (c.tls == db::TlsMode::kRequired) {
    EXPECT_FALSE(seen.loginPacket) << "a login went to a server without TLS";
  }
  EXPECT_NE(message.find(c.code == db::CR_AUTH_PLUGIN_ERR ? "was not sent" : "does not offer"), std::string::npos)
      << message;
}

const Case kCases[] = {
    {"no_tls_no_key_withholds", db::TlsMode::kPreferred, Key::None, db::CR_AUTH_PLUGIN_ERR},
    {"tls_off_no_key_withholds", db::TlsMode::kDisabled, Key::None, db::CR_AUTH_PLUGIN_ERR},
    {"required_tls_sends_no_login", db::TlsMode::kRequired, Key::None, db::CR_SSL_CONNECTION_ERROR},
    {"required_tls_with_a_pinned_key_sends_no_login", db::TlsMode::kRequired, Key::Pinned, db::CR_SSL_CONNECTION_ERROR},
    {"pinned_key_logs_in", db::TlsMode::kPreferred, Key::Pinned, 0},
    {"allowed_server_key_logs_in", db::TlsMode::kPreferred, Key::Allowed, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PasswordSafety, testing::Combine(testing::Bool(), testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Direct_" : "Library_") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
