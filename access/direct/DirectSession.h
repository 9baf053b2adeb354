#pragma once
// A session of the direct mode over a connection already made: OpenDirectSession(params) makes
// one over a socket; tests make one over a scripted channel.
#include <memory>

#include "access/Session.h"
#include "access/direct/Connection.h"

namespace db::direct {

// Logs in over conn and returns the session; throws MySQLError as OpenDirectSession does.
std::unique_ptr<Session> OpenDirectSession(Connection conn, const ConnectParams& params);

}  // namespace db::direct
