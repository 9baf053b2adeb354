#pragma once
// A scripted server on 127.0.0.1 for protocol paths the real test server cannot play. It accepts
// one connection (or a given number, one after the other) and runs the script on each in its own
// thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Sockets.h"
#include "tests/direct/ServerTls.h"

namespace direct_test {

// The server's end of the connection.
class Peer {
 public:
  explicit Peer(platform::sockets::Handle fd) : fd_(fd) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { close(); }
  // Sends payload as one packet with the next sequence id.
  void send(std::string_view payload);
  void sendRaw(std::string_view bytes);
  // Reads one packet (no joining) and checks its sequence id.
  std::string receive();
  void StartCommand() { seq_ = 0; }
  // Ends the server's sending: the client reads what was sent and then the end of the stream.
  void shutdownWrite();
  // Answers the client's TLS handshake with ctx's certificate (throws when it fails); from here
  // on every packet goes over TLS.
  void StartTls(ServerTlsContext* ctx);
  // Bytes straight onto the socket, beneath the TLS session.
  void sendBeneathTls(std::string_view bytes);
  // Ends the TLS session with its close_notify alert.
  void sendCloseNotify();
  // Waits until the client closes its end, returning what it sent on the way.
  std::string drainUntilClosed();
  void close();

 private:
  void ReadExact(char* dst, size_t n);
  platform::sockets::Handle fd_;
  std::unique_ptr<ServerTlsSession> tls_;
  uint8_t seq_ = 0;
};

// Greets as a server offering mysql_native_password, takes any handshake response and accepts
// it: the login of both connection modes. Returns the client's capability flags. With tls, the
// greeting offers TLS and the client must ask for it: the login goes on over TLS with tls's
// certificate.
uint32_t AcceptAnyLogin(Peer& peer, ServerTlsContext* tls = nullptr,
                        std::string_view version = "5.5.5-10.11.99-MariaDB");
// The greeting alone, offering TLS or not, with the nonce "0123456789abcdefghij".
void SendGreeting(Peer& peer, bool offerTls, std::string_view plugin = "mysql_native_password",
                  std::string_view version = "5.5.5-10.11.99-MariaDB");
// The capability flags that open a handshake response or an SSL request.
uint32_t ClientFlags(const std::string& packet);

// Serves one query's answer: a result set of `columns` text columns and the given rows (each
// row a payload), ended as the client's flags ask (EOF packets or OK with DEPRECATE_EOF).
void ServeRows(Peer& peer, uint32_t clientFlags, int columns, const std::vector<std::string>& rows,
               uint16_t status = 0x0002);

class FakeServer {
 public:
  using Script = std::function<void(Peer&)>;
  explicit FakeServer(Script script, int connections = 1);
  ~FakeServer();
  unsigned port() const { return port_; }
  // Joins the script and returns what went wrong in it (empty when nothing).
  std::string finish();

 private:
  platform::sockets::Handle listenFd_ = platform::sockets::kInvalid;
  unsigned port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string error_;
};

}  // namespace direct_test
