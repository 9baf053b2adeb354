#pragma once
// The connection phase over a connection: the login machine driven over its socket.
#include <cstdint>

#include "access/Session.h"
#include "access/direct/Connection.h"
#include "access/direct/LoginMachine.h"

namespace db::direct {

// Runs the whole login on a fresh connection; throws MySQLError with the server's code and
// message when it refuses.
LoginResult Login(Connection& conn, const ConnectParams& params, uint8_t collation);

}  // namespace db::direct
