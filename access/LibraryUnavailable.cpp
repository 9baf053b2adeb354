// Builds without the client library (Windows): every connection takes the direct protocol.
#include "access/MySQLError.h"
#include "access/Session.h"

namespace db {

bool LibraryModeAvailable() { return false; }

std::unique_ptr<Session> OpenLibSession(const ConnectParams& params) {
  throw MySQLError(CR_UNKNOWN_ERROR, "Can't connect to " + EndpointText(params) +
                                         ": the client library mode is not available in this build (Windows); "
                                         "the direct protocol mode is");
}

}  // namespace db
