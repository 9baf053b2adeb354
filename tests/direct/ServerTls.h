#pragma once
// The scripted server's end of TLS, with throw-away certificates made in memory: a CA, a
// certificate it signs for 127.0.0.1 and one that expired yesterday; the CA is also written to a
// file, as a client takes it. OpenSSL plays the server on Linux (posix/ServerTls.cpp). The
// Windows build has no TLS library to play a server with: there Unavailable() says so and the
// tests that need it skip; the live server covers the client's TLS on both systems.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Sockets.h"

struct ssl_ctx_st;

namespace direct_test {

// A server's TLS settings (OpenSSL's SSL_CTX), opaque to the tests.
using ServerTlsContext = ::ssl_ctx_st;

class TestPki {
 public:
  // Why no TLS server can run on this system; empty where it can.
  static std::string Unavailable();

  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;
  const std::string& caFile() const;
  // The settings of a server presenting the valid certificate, or the expired one; owned here.
  ServerTlsContext* serverContext(bool expired) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Made once per test process.
const TestPki& Pki();

// One accepted connection's TLS session.
class ServerTlsSession {
 public:
  // Answers the client's handshake on fd with context's certificate; throws when it fails.
  ServerTlsSession(platform::sockets::Handle fd, ServerTlsContext* context);
  ~ServerTlsSession();
  ServerTlsSession(const ServerTlsSession&) = delete;
  ServerTlsSession& operator=(const ServerTlsSession&) = delete;
  // Like a socket's receive: the bytes read, or <= 0 when the session ended or failed.
  std::ptrdiff_t Read(char* dst, size_t n);
  void write(std::string_view bytes);  // throws when it fails
  // Ends the session with its close_notify alert.
  void closeNotify();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace direct_test
