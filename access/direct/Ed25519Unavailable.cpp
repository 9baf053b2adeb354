// Builds without Ed25519 (Windows): an ed25519 account is refused with a message saying why.
#include "access/direct/Ed25519.h"

#include "access/MySQLError.h"
#include "access/direct/Protocol.h"

namespace db::direct {

bool Ed25519Available() { return false; }

std::string Ed25519Sign(std::string_view, std::string_view) {
  throw MySQLError(kAuthPluginCannotLoad,
                   "The account logs in with client_ed25519, which this build cannot do (it has no Ed25519): give "
                   "the account another login method, such as mysql_native_password");
}

}  // namespace db::direct
