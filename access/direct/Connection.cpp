/*
 * Carries packets over the socket, or over the TLS channel once StartTls succeeds, and every read
 * and write goes through Transport under limit_. A transport failure marks the connection broken
 * and becomes a MySQLError. Its code and wording depend on whether the login is still running, and
 * on whether the failure came on a write. Once broken, every further call throws at once, because
 * the byte stream can no longer be followed.
 */
#include "access/direct/Connection.h"

#include "access/MySQLError.h"

namespace db::direct {

void Connection::LimitToDeadline(Clock::time_point deadline, int seconds) {
  // During login only the overall deadline counts; the idle limit is set as high as it goes.
  limit_ = TimeLimit{deadline, std::chrono::milliseconds::max()};
  login_ = true;
  seconds_ = seconds;
}

void Connection::LimitSilence(int seconds) {
  limit_ = TimeLimit{};
  // With 0 seconds no idle limit is set, so a read waits for ever.
  if (seconds > 0) limit_.idle = std::chrono::seconds(seconds);
  login_ = false;
  seconds_ = seconds;
}

void Connection::Fail(const SocketError& e, bool writing) {
  broken_ = true;
  if (login_) {
    // During login a time-out is reported with the connect limit's seconds, because that is the
    // setting the operator would change.
    std::string why =
        e.kind == SocketError::kTimeout ? "connect time-out of " + std::to_string(seconds_) + " s" : e.Describe();
    throw MySQLError(CR_SERVER_LOST, "Lost connection to server at 'handshake' (" + why + ")");
  }
  if (writing) throw MySQLError(CR_SERVER_GONE_ERROR, "Server has gone away (" + e.Describe() + ")");
  std::string why =
      e.kind == SocketError::kTimeout ? "read time-out of " + std::to_string(seconds_) + " s" : e.Describe();
  throw MySQLError(CR_SERVER_LOST, "Lost connection to server during query (" + why + ")");
}

void Connection::Fail(const TlsError& e) {
  broken_ = true;
  if (login_) throw MySQLError(CR_SSL_CONNECTION_ERROR, std::string("TLS error: ") + e.what());
  throw MySQLError(CR_SERVER_LOST, std::string("Lost connection to server during query (TLS: ") + e.what() + ")");
}

void Connection::StartTls(const TlsOptions& options) {
  ThrowIfBroken();
  try {
    // Runs under the login deadline, since it is called after the SSL request and before
    // LimitSilence.
    tls_ = direct::StartTls(*socket_, options, limit_);
  } catch (const SocketError& e) {
    Fail(e, false);
  } catch (const TlsError& e) {
    Fail(e);
  }
}

void Connection::ThrowIfBroken() const {
  if (broken_) throw MySQLError(CR_SERVER_GONE_ERROR, "Server has gone away (the connection failed earlier)");
}

void Connection::Read(char* dst, size_t n) {
  try {
    Transport().ReadExact(dst, n, limit_);
  } catch (const SocketError& e) {
    Fail(e, false);
  } catch (const TlsError& e) {
    Fail(e);
  }
}

void Connection::ReadPacket(std::string& payload) {
  ThrowIfBroken();
  try {
    // A transport failure already goes through Read and Fail; the catch-all also marks the
    // connection broken on protocol errors ReadPayload raises.
    ReadPayload(*this, sequence_, payload);
  } catch (...) {
    broken_ = true;
    throw;
  }
}

std::string_view Connection::ReadPacketInPlace(std::string& spill) {
  ThrowIfBroken();
  Channel& from = Transport();
  const std::string_view b = from.Buffered();
  if (b.size() >= kHeaderSize) {
    const auto* h = reinterpret_cast<const unsigned char*>(b.data());
    // The header holds a 3-byte little-endian length and then the sequence id; for example, the
    // bytes 05 01 00 give 261.
    const size_t length = h[0] | size_t{h[1]} << 8 | size_t{h[2]} << 16;
    // Anything unusual (a split payload, a wrong sequence id) takes the checked way.
    if (h[3] == sequence_ && length < kMaxPacketSize && b.size() - kHeaderSize >= length) {
      // uint8_t wraps from 255 to 0, the same as the sequence id on the wire.
      ++sequence_;
      from.Consume(kHeaderSize + length);
      // A view into the channel's buffer, valid only until the next read.
      return b.substr(kHeaderSize, length);
    }
  }
  ReadPacket(spill);
  return spill;
}

void Connection::WritePacket(std::string_view payload) {
  ThrowIfBroken();
  // wire_ is reused across writes to spare an allocation for every packet.
  wire_.clear();
  AppendFramed(wire_, payload, sequence_);
  try {
    Transport().WriteAll(wire_, limit_);
  } catch (const SocketError& e) {
    Fail(e, true);
  } catch (const TlsError& e) {
    Fail(e);
  }
  // A large statement should not pin its copy for the life of the connection.
  if (wire_.capacity() > (size_t{1} << 20)) std::string().swap(wire_);
}

}  // namespace db::direct
