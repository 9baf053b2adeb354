#pragma once
// The byte stream under the protocol's machines: a channel (a socket, or TLS over it), the time
// limits of its I/O, and the wording of transport failures as MySQLError. The machines decide
// what to read and write; Drive runs one over the stream.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "access/direct/Channel.h"
#include "access/direct/Messages.h"
#include "access/direct/PacketReader.h"
#include "access/direct/Socket.h"
#include "access/direct/Tls.h"

namespace db::direct {

// The deadline of a connection's set-up, limit from now (none for 0).
Clock::time_point ConnectDeadline(std::chrono::milliseconds limit);

class Connection {
 public:
  explicit Connection(std::unique_ptr<Channel> transport) : transport_(std::move(transport)) {}

  // Login: every I/O call must finish by the deadline (limit is its length, for messages).
  void LimitToDeadline(Clock::time_point deadline, std::chrono::milliseconds limit);
  // Afterwards: any silence longer than limit fails (0: wait for ever).
  void LimitSilence(std::chrono::milliseconds limit);

  // Runs the machine's steps that read and write until it gives another one, and returns that
  // (what it points to stays valid until the next read). A failure other than the server's own
  // error (ServerError) leaves the stream broken.
  template <class Machine>
  typename Machine::Step Drive(Machine& machine);

  // Single packets, for the conversations that are no machine of their own: the next payload
  // (valid until the next read), and a payload sent with the next sequence id.
  std::string_view ReadPacket();
  void WritePacket(std::string_view payload);
  void StartCommand() { packets_.Sequence() = 0; }
  // Bytes received and not yet read.
  size_t BufferedBytes() { return Stream().Buffered().size(); }

  // Switches to TLS (after the SSL request). Throws MySQLError(CR_SSL_CONNECTION_ERROR) naming
  // the cause.
  void StartTls(const TlsOptions& options);
  TlsInfo NegotiatedTls() const { return tls_ ? tls_->Info() : TlsInfo{}; }

  // After a transport or protocol failure the byte stream cannot be trusted any more.
  void MarkBroken() { broken_ = true; }
  bool Broken() const { return broken_; }
  void ThrowIfBroken() const;

 private:
  // Waits for more bytes, all buffered ones having been taken.
  void Fill();
  void Write(std::string_view bytes);
  [[noreturn]] void Fail(const SocketError& e, bool writing);
  [[noreturn]] void Fail(const TlsError& e);
  Channel& Stream() { return tls_ ? static_cast<Channel&>(*tls_) : *transport_; }

  std::unique_ptr<Channel> transport_;  // on the heap: the TLS channel holds on to it across moves
  std::unique_ptr<SecureChannel> tls_;
  TimeLimit limit_;
  bool login_ = true;
  std::chrono::milliseconds limitLength_{0};
  bool broken_ = false;
  PacketReader packets_;
};

template <class Machine>
typename Machine::Step Connection::Drive(Machine& machine) {
  ThrowIfBroken();
  for (;;) {
    std::string_view input = Stream().Buffered();
    const size_t before = input.size();
    typename Machine::Step step{};
    try {
      step = machine.Next(input);
    } catch (const ServerError&) {
      Stream().Consume(before - input.size());
      throw;
    } catch (...) {
      broken_ = true;
      throw;
    }
    Stream().Consume(before - input.size());
    if (step.kind == Machine::Step::kRead)
      Fill();
    else if (step.kind == Machine::Step::kWrite)
      Write(step.bytes);
    else
      return step;
  }
}

}  // namespace db::direct
