/*
 * Plays the server's end of a MySQL connection for tests and runs a script against each client
 * that connects. Peer frames every payload as a packet with a 3-byte little-endian length and a
 * sequence id that it shares for sending and receiving, and it checks the client's ids against
 * that same counter. Before StartTls its bytes go straight to the socket; afterwards they all go
 * through the TLS session. FakeServer listens on loopback and accepts the given number of
 * connections one after the other on its own thread. The first exception a script throws ends that
 * thread, and its text is what finish returns.
 */
#include "tests/direct/FakeServer.h"

#include <stdexcept>

#include "access/direct/Protocol.h"
#include "tests/direct/Bytes.h"

namespace direct_test {

namespace net = platform::sockets;

void Peer::sendRaw(std::string_view bytes) {
  // Once StartTls has created the session, every write goes through it. Before that, writes go to
  // the socket itself.
  if (tls_)
    tls_->write(bytes);
  else
    sendBeneathTls(bytes);
}

void Peer::sendBeneathTls(std::string_view bytes) {
  // Send may take fewer bytes than it was given, so the loop goes on until all are sent; a count
  // of zero or less is a failure.
  while (!bytes.empty()) {
    std::ptrdiff_t n = net::Send(fd_, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("fake server: send failed: " + net::ErrorText(net::LastError()));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Peer::send(std::string_view payload) {
  std::string wire;
  // The length goes out low byte first: a 300-byte payload gives 0x2C, 0x01, 0x00.
  for (int i = 0; i < 3; ++i) wire.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  // seq_ is a uint8_t, so after 255 the next id is 0.
  wire.push_back(static_cast<char>(seq_++));
  wire.append(payload);
  sendRaw(wire);
}

void Peer::ReadExact(char* dst, size_t n) {
  while (n > 0) {
    // A read may return fewer bytes than asked. Zero or less means the client closed, or the
    // 10-second receive time-out set by FakeServer ran out.
    std::ptrdiff_t got = tls_ ? tls_->Read(dst, n) : net::Receive(fd_, dst, n);
    if (got <= 0) throw std::runtime_error("fake server: client closed or timed out");
    dst += got;
    n -= static_cast<size_t>(got);
  }
}

std::string Peer::receive() {
  unsigned char h[4];
  ReadExact(reinterpret_cast<char*>(h), 4);
  // The length is read low byte first, mirroring send.
  size_t length = h[0] | (h[1] << 8) | (h[2] << 16);
  if (h[3] != seq_)
    throw std::runtime_error("fake server: client sequence " + std::to_string(h[3]) + ", expected " +
                             std::to_string(seq_));
  // Receiving advances the same counter that send uses, so a reply to packet k goes out as k+1
  // until StartCommand sets it back to 0.
  ++seq_;
  std::string payload(length, '\0');
  ReadExact(payload.data(), length);
  return payload;
}

std::string Peer::drainUntilClosed() {
  std::string all;
  char buf[4096];
  for (;;) {
    // Everything is kept until a read returns zero or less, which includes the receive time-out.
    std::ptrdiff_t got = tls_ ? tls_->Read(buf, sizeof buf) : net::Receive(fd_, buf, sizeof buf);
    if (got <= 0) return all;
    all.append(buf, static_cast<size_t>(got));
  }
}

void Peer::shutdownWrite() { net::ShutdownWrite(fd_); }

void Peer::StartTls(ServerTlsContext* ctx) { tls_ = std::make_unique<ServerTlsSession>(fd_, ctx); }

void Peer::sendCloseNotify() {
  if (tls_) tls_->closeNotify();
}

void Peer::close() {
  // The TLS session is dropped before the socket it uses is closed. Setting kInvalid afterwards
  // means a second call, such as the one from the destructor, closes nothing.
  tls_.reset();
  if (fd_ != net::kInvalid) net::Close(fd_);
  fd_ = net::kInvalid;
}

uint32_t ClientFlags(const std::string& packet) {
  if (packet.size() < 4) throw std::runtime_error("fake server: short handshake response");
  uint32_t flags = 0;
  // The first four bytes, read low byte first, are the capability flags.
  for (int i = 3; i >= 0; --i) flags = flags << 8 | static_cast<uint8_t>(packet[i]);
  return flags;
}

void SendGreeting(Peer& peer, bool offerTls, std::string_view plugin, std::string_view version) {
  using namespace db::direct;
  const uint32_t caps = cap::kProtocol41 | cap::kSecureConnection | cap::kPluginAuth | cap::kPluginAuthLenencData |
                        cap::kConnectWithDb | cap::kLongPassword | cap::kLongFlag | cap::kTransactions |
                        cap::kMultiResults | cap::kDeprecateEof | (offerTls ? cap::kSsl : 0);
  peer.send(GreetingPacket({.version = version, .caps = caps, .plugin = plugin}));
}

uint32_t AcceptAnyLogin(Peer& peer, ServerTlsContext* tls, std::string_view version) {
  // The greeting offers TLS exactly when a context is given.
  SendGreeting(peer, tls != nullptr, "mysql_native_password", version);
  if (tls) {
    // With TLS the client's first packet is the SSL request, and its flags must ask for TLS. The
    // real handshake response then follows over the TLS session.
    if (!(ClientFlags(peer.receive()) & db::direct::cap::kSsl))
      throw std::runtime_error("fake server: the client did not ask for TLS");
    peer.StartTls(tls);
  }
  const uint32_t flags = ClientFlags(peer.receive());
  peer.send(Ok());
  return flags;
}

void ServeRows(Peer& peer, uint32_t clientFlags, int columns, const std::vector<std::string>& rows, uint16_t status) {
  // This decides both endings: an EOF packet after the column definitions, and an OK with a 0xFE
  // header instead of a final EOF.
  const bool deprecateEof = clientFlags & db::direct::cap::kDeprecateEof;
  peer.send(Bytes().U8(static_cast<uint8_t>(columns)));
  // Columns are named 'a', 'b', 'c' and so on, all of type 253.
  for (int i = 0; i < columns; ++i) peer.send(ColumnDefinition(std::string(1, static_cast<char>('a' + i)), 253));
  if (!deprecateEof) peer.send(Eof());
  for (const std::string& row : rows) peer.send(row);
  // The status goes into the packet that ends the rows.
  peer.send(deprecateEof ? Ok(status, 0xFE) : Eof(status));
}

FakeServer::FakeServer(Script script, int connections) {
  listenFd_ = net::ListenOnLoopback(port_);
  if (listenFd_ == net::kInvalid) throw std::runtime_error("fake server: cannot listen");
  // The listener handle is captured by value and the script is moved into the thread, so the
  // constructor's arguments are not needed afterwards.
  thread_ = std::thread([this, listener = listenFd_, script = std::move(script), connections] {
    for (int i = 0; i < connections; ++i) {
      net::Handle fd = net::Accept(listener);
      // An accept that fails, including after finish has stopped listening, ends the thread
      // without recording an error.
      if (fd == net::kInvalid) return;
      // A script waiting on a client that misbehaves must not hang the test.
      net::SetReceiveTimeout(fd, std::chrono::seconds(10));
      Peer peer(fd);
      try {
        script(peer);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = e.what();
        return;
      }
      peer.close();
    }
  });
}

std::string FakeServer::finish() {
  if (thread_.joinable()) {
    net::StopListening(listenFd_);  // releases an accept() that never got a client
    thread_.join();
  }
  // error_ is read under the same mutex the thread writes it with.
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

FakeServer::~FakeServer() {
  // finish joins the thread before the listening handle is closed, so the thread cannot be using
  // it when it is closed.
  finish();
  if (listenFd_ != net::kInvalid) net::Close(listenFd_);
}

}  // namespace direct_test
