// Builds without a TLS library: the preferred mode stays in plain text, a required one fails
// before the login (Login checks TlsAvailable first).
#include "access/direct/Tls.h"

namespace db::direct {

bool TlsAvailable() { return false; }

std::unique_ptr<SecureChannel> StartTls(Channel&, const TlsOptions&, const TimeLimit&) {
  throw TlsError("TLS is not available in this build yet");
}

}  // namespace db::direct
