/*
 * Builds the error for a login stopped before the password was sent: CR_AUTH_PLUGIN_ERR with the
 * endpoint and the login method, followed by the settings that would let the password leave, over
 * TLS, under a pinned key or under a key the server sends.
 */
#include "access/PasswordPolicy.h"

namespace db {

MySQLError PasswordWithheld(const ConnectParams& params, const std::string& method) {
  return MySQLError(CR_AUTH_PLUGIN_ERR,
                    "Can't connect to " + EndpointText(params) + ": the account's login method (" + method +
                        ") would send the password over a connection without verified TLS, so it was not sent. "
                        "Use TLS (--ssl-mode=REQUIRED, SSL=EXIGIR; in client-library mode verified: --ssl-ca FILE, "
                        "SSLCA in Admin.ini), pin the server's public key (--server-public-key FILE, "
                        "CHAVEPUBLICA in Admin.ini), or allow the key the server sends "
                        "(--allow-server-public-key, BUSCARCHAVE=S; only on a network you trust)");
}

}  // namespace db
