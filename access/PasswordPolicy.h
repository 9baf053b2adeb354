#pragma once
// When the password may leave this machine, for both connection modes: over TLS, or hashed by
// a method that never reveals it (mysql_native_password, client_ed25519), or under an RSA key
// the operator pinned or allowed. Any other way stops the login before the password is sent.
#include <string>

#include "access/MySQLError.h"
#include "access/Session.h"

namespace db {

// The methods that never send the password itself, whatever the channel.
inline constexpr const char* kMethodsSafeWithoutTls = "mysql_native_password,client_ed25519";

// The error of a login stopped because `method` would send the password over a connection
// without TLS, saying what to set.
MySQLError PasswordWithheld(const ConnectParams& params, const std::string& method);

}  // namespace db
