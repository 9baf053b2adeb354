#pragma once
// TLS on top of a connected channel: the client's side of the switch it asks for in its
// handshake. The system's TLS library stays behind this header.
#include <memory>
#include <stdexcept>
#include <string>

#include "access/Session.h"
#include "access/direct/Channel.h"

namespace db::direct {

// A TLS failure (a certificate that does not verify, an alert, bytes that are not TLS), with
// the cause in words; the caller words it for its context. Transport failures stay SocketError.
class TlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TlsOptions {
  std::string host;  // the name or address connected to, checked against the certificate
  bool verify = false;
  std::string caFile;  // empty: the system's trusted CAs
};

class SecureChannel : public Channel {
 public:
  virtual TlsInfo Info() const = 0;
};

// False in a build without a TLS library: the preferred mode then stays in plain text.
bool TlsAvailable();

// Runs the TLS handshake over transport, which must outlive the result, within limit.
std::unique_ptr<SecureChannel> StartTls(Channel& transport, const TlsOptions& options, const TimeLimit& limit);

}  // namespace db::direct
