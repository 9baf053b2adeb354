// Builds without libsodium: an ed25519 account is refused with a message saying why.
#include "access/direct/Ed25519.h"

#include "access/MySQLError.h"
#include "access/direct/Protocol.h"

namespace db::direct {

std::string Ed25519Sign(std::string_view, std::string_view) {
  throw MySQLError(kAuthPluginCannotLoad,
                   "The account logs in with client_ed25519, which this build of the direct protocol cannot do yet "
                   "(no libsodium): use the client library mode or another login method");
}

}  // namespace db::direct
