#include "access/direct/Connection.h"

#include "access/MySQLError.h"
#include "access/direct/Socket.h"

namespace db::direct {
namespace {

// "15 s" for whole seconds, as the settings give them; "250 ms" otherwise.
std::string LimitText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

Clock::time_point ConnectDeadline(std::chrono::milliseconds limit) {
  return limit.count() > 0 ? Clock::now() + limit : Clock::time_point::max();
}

void Connection::LimitToDeadline(Clock::time_point deadline, std::chrono::milliseconds limit) {
  limit_ = TimeLimit{deadline, std::chrono::milliseconds::max()};
  login_ = true;
  limitLength_ = limit;
}

void Connection::LimitSilence(std::chrono::milliseconds limit) {
  limit_ = TimeLimit{};
  if (limit.count() > 0) limit_.idle = limit;
  login_ = false;
  limitLength_ = limit;
}

void Connection::Fail(const SocketError& e, bool writing) {
  broken_ = true;
  if (login_) {
    std::string why = e.kind == SocketError::kTimeout ? "connect time-out of " + LimitText(limitLength_) : e.Describe();
    throw MySQLError(CR_SERVER_LOST, "Lost connection to server at 'handshake' (" + why + ")");
  }
  if (writing) throw MySQLError(CR_SERVER_GONE_ERROR, "Server has gone away (" + e.Describe() + ")");
  std::string why = e.kind == SocketError::kTimeout ? "read time-out of " + LimitText(limitLength_) : e.Describe();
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
    tls_ = direct::StartTls(*transport_, options, limit_);
  } catch (const SocketError& e) {
    Fail(e, false);
  } catch (const TlsError& e) {
    Fail(e);
  }
}

void Connection::ThrowIfBroken() const {
  if (broken_) throw MySQLError(CR_SERVER_GONE_ERROR, "Server has gone away (the connection failed earlier)");
}

void Connection::Fill() {
  try {
    Stream().Fill(limit_);
  } catch (const SocketError& e) {
    Fail(e, false);
  } catch (const TlsError& e) {
    Fail(e);
  }
}

void Connection::Write(std::string_view bytes) {
  try {
    Stream().WriteAll(bytes, limit_);
  } catch (const SocketError& e) {
    Fail(e, true);
  } catch (const TlsError& e) {
    Fail(e);
  }
}

std::string_view Connection::ReadPacket() {
  ThrowIfBroken();
  try {
    for (;;) {
      std::string_view input = Stream().Buffered();
      const size_t before = input.size();
      const std::optional<std::string_view> payload = packets_.NextPayload(input);
      Stream().Consume(before - input.size());
      if (payload) return *payload;
      Fill();
    }
  } catch (...) {
    broken_ = true;
    throw;
  }
}

void Connection::WritePacket(std::string_view payload) {
  ThrowIfBroken();
  std::string wire;
  AppendFramed(wire, payload, packets_.Sequence());
  Write(wire);
}

}  // namespace db::direct
