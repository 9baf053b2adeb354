#pragma once
// Packets over a Socket: framing, the sequence id shared by both directions, time limits, and
// the wording of transport failures as MySQLError.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "access/direct/Framing.h"
#include "access/direct/Socket.h"
#include "access/direct/Tls.h"

namespace db::direct {

class Connection : public ByteSource {
 public:
  explicit Connection(Socket socket) : socket_(std::make_unique<Socket>(std::move(socket))) {}

  // Login: every I/O call must finish by the deadline set at connect.
  void LimitToDeadline(Clock::time_point deadline, int seconds);
  // Afterwards: any silence longer than seconds fails (0: wait for ever).
  void LimitSilence(int seconds);

  void Read(char* dst, size_t n) override;
  void ReadPacket(std::string& payload);
  // The next packet, in place when it has been received whole (valid until the next read),
  // else read into spill. Saves a copy of each row.
  std::string_view ReadPacketInPlace(std::string& spill);
  void WritePacket(std::string_view payload);
  void StartCommand() { sequence_ = 0; }
  // Bytes received and not yet read.
  size_t BufferedBytes() { return Transport().Buffered().size(); }

  // Switches to TLS (after the SSL request); the packets go on with the same sequence id.
  // Throws MySQLError(CR_SSL_CONNECTION_ERROR) naming the cause.
  void StartTls(const TlsOptions& options);
  TlsInfo NegotiatedTls() const { return tls_ ? tls_->Info() : TlsInfo{}; }

  // After a transport or protocol failure the byte stream cannot be trusted any more.
  void MarkBroken() { broken_ = true; }
  bool Broken() const { return broken_; }
  void ThrowIfBroken() const;

 private:
  [[noreturn]] void Fail(const SocketError& e, bool writing);
  [[noreturn]] void Fail(const TlsError& e);
  Channel& Transport() { return tls_ ? static_cast<Channel&>(*tls_) : *socket_; }

  std::unique_ptr<Socket> socket_;  // on the heap: the TLS channel holds on to it across moves
  std::unique_ptr<SecureChannel> tls_;
  TimeLimit limit_;
  bool login_ = true;
  int seconds_ = 0;
  uint8_t sequence_ = 0;
  bool broken_ = false;
  std::string wire_;
};

}  // namespace db::direct
