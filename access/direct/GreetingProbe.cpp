/*
 * Opens a connection of its own only to read the server's first packet and report whether its
 * capabilities carry the TLS bit. Nothing is written, and the connection closes when conn leaves
 * scope. TlsNotOffered builds the matching error for a caller that requires TLS.
 */
#include "access/direct/GreetingProbe.h"

#include <chrono>

#include "access/direct/Connection.h"
#include "access/direct/Handshake.h"
#include "access/direct/Messages.h"
#include "access/direct/Protocol.h"

namespace db {

bool GreetingOffersTls(const ConnectParams& params) {
  using namespace direct;
  // A timeout of zero or less means no deadline, since time_point::max is never reached.
  const auto deadline = params.connectTimeoutSec > 0 ? Clock::now() + std::chrono::seconds(params.connectTimeoutSec)
                                                     : Clock::time_point::max();
  try {
    Connection conn(Socket::Connect(params.host, params.port, deadline));
    conn.LimitToDeadline(deadline, params.connectTimeoutSec);
    std::string packet;
    conn.ReadPacket(packet);
    if (!packet.empty() && static_cast<uint8_t>(packet[0]) == kErrHeader) throw ParseErr(packet);
    return (ParseServerHandshake(packet).capabilities & cap::kSsl) != 0;
  } catch (const MySQLError& e) {
    // The original error code is kept; only the message gains the endpoint.
    throw MySQLError(e.Code(), "Can't connect to " + EndpointText(params) + ": " + e.what());
  }
}

MySQLError TlsNotOffered(const ConnectParams& params) {
  return MySQLError(CR_SSL_CONNECTION_ERROR,
                    "Can't connect to " + EndpointText(params) + ": TLS is required, but the server does not offer it");
}

}  // namespace db
