#pragma once
// The server's certificate as Schannel received it, checked here after the handshake (Schannel
// is told to leave that to its caller): the chain must end at a trusted CA, those of the CA
// file alone when one is given, else the system's, and the certificate must name the host.
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "access/direct/Tls.h"

namespace db::direct {

// Throws TlsError saying why the certificate is not to be trusted for options.host.
void VerifyServerCertificate(PCCERT_CONTEXT certificate, const TlsOptions& options);

// Whether host is an IPv4 or IPv6 address rather than a name.
bool IsIpAddress(const std::string& host);

}  // namespace db::direct
