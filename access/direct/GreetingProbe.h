#pragma once
// A look at the server's greeting on a connection of its own, before the client library is let
// near the server: whether it offers TLS, for a TLS that must be there before anything is sent.
#include "access/MySQLError.h"
#include "access/Session.h"

namespace db {

// Connects, reads the greeting and closes, sending nothing. Throws MySQLError when the server
// cannot be reached or its greeting cannot be read.
bool GreetingOffersTls(const ConnectParams& params);

// The error of a required TLS the server does not offer.
MySQLError TlsNotOffered(const ConnectParams& params);

}  // namespace db
