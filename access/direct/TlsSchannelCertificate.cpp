#include "access/direct/TlsSchannelCertificate.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "platform/NativePath.h"
#include "platform/TextEncoding.h"
#include "platform/windows/SystemErrorText.h"

namespace db::direct {
namespace {

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using CertificateStore = std::unique_ptr<void, StoreCloser>;

struct EngineFreer {
  void operator()(void* engine) const { CertFreeCertificateChainEngine(engine); }
};
using ChainEngine = std::unique_ptr<void, EngineFreer>;

struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;

std::string ErrorText(unsigned long code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  return platform::windows::SystemErrorText(code) + " (" + hex + ")";
}

[[noreturn]] void CannotReadCaFile(const std::string& path, const std::string& why) {
  throw TlsError("cannot read the CA certificates of '" + path + "': " + why);
}

// The certificates of a PEM file, in a store of their own.
CertificateStore LoadCaFile(const std::string& path) {
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  if (!file) CannotReadCaFile(path, std::strerror(errno));
  std::stringstream content;
  content << file.rdbuf();
  const std::string text = content.str();

  CertificateStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) CannotReadCaFile(path, ErrorText(GetLastError()));
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int count = 0;
  for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const size_t end = text.find(kEnd, at);
    if (end == std::string::npos)
      CannotReadCaFile(path, "its certificate " + std::to_string(count + 1) + " has no end line");
    const std::string_view pem(text.data() + at, end + kEnd.size() - at);
    DWORD size = 0;
    std::string der;
    const bool decoded =
        CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                             nullptr, nullptr) &&
        (der.resize(size), CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                                reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) &&
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         size, CERT_STORE_ADD_ALWAYS, nullptr);
    if (!decoded)
      CannotReadCaFile(
          path, "its certificate " + std::to_string(count + 1) + " cannot be decoded: " + ErrorText(GetLastError()));
    ++count;
    at = end;
  }
  if (count == 0) CannotReadCaFile(path, "it holds no PEM certificate");
  return store;
}

// The chain from the certificate to a root: one of roots when given, else one the system
// trusts. Revocation is not asked about.
Chain BuildChain(PCCERT_CONTEXT certificate, HCERTSTORE roots) {
  ChainEngine engine;
  if (roots) {
    CERT_CHAIN_ENGINE_CONFIG config{};
    // The size that has hExclusiveRoot (Windows 7 on) without the later fields: wine refuses those.
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = roots;
    HCERTCHAINENGINE made = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &made))
      throw TlsError("cannot check the server's certificate against the CA file: " + ErrorText(GetLastError()));
    engine.reset(made);
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {serverAuth};
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  // Where issuers are looked for beside the trusted roots: what the server sent and, as OpenSSL
  // does, the CA file's own certificates, so a file holding an intermediate and its root works.
  CertificateStore issuers(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!issuers || !CertAddStoreToCollection(issuers.get(), certificate->hCertStore, 0, 0) ||
      (roots && !CertAddStoreToCollection(issuers.get(), roots, 0, 0)))
    throw TlsError("cannot check the server's certificate: " + ErrorText(GetLastError()));
  const CERT_CHAIN_CONTEXT* chain = nullptr;
  if (!CertGetCertificateChain(static_cast<HCERTCHAINENGINE>(engine.get()), certificate, nullptr, issuers.get(), &para,
                               0, nullptr, &chain))
    throw TlsError("cannot check the server's certificate: " + ErrorText(GetLastError()));
  return Chain(chain);
}

// The address in network order (4 or 16 bytes), or empty for a name.
std::string AddressBytes(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
  return {};
}

// Whether an IP entry of the certificate's subject alternative names is the address.
bool NamesAddress(PCCERT_CONTEXT certificate, const std::string& address) {
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* names = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  CERT_ALT_NAME_INFO* decoded = nullptr;
  DWORD size = 0;
  if (!names || !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, names->Value.pbData, names->Value.cbData,
                                     CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size))
    return false;
  bool found = false;
  for (DWORD i = 0; i < decoded->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = decoded->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            std::string_view(reinterpret_cast<const char*>(entry.IPAddress.pbData), entry.IPAddress.cbData) == address;
  }
  LocalFree(decoded);
  return found;
}

// Our words for the usual causes, which not every system has text for; the system's for the rest.
std::string ChainErrorText(DWORD error) {
  switch (static_cast<HRESULT>(error)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
      return "it is not signed by a trusted CA";
    case CERT_E_EXPIRED:
      return "certificate has expired or is not yet valid";
    case CERT_E_WRONG_USAGE:
      return "it is not meant for a server";
    case TRUST_E_CERT_SIGNATURE:
      return "a signature in its chain is wrong";
    case CRYPT_E_REVOKED:
      return "it has been revoked";
    default:
      return ErrorText(error);
  }
}

// The error a chain's status bits stand for, 0 when none: revocation is not asked about, so its
// "unknown" bits do not count, nor does a validity period outside its issuer's (not an error in
// TLS; each certificate's own dates are checked).
DWORD UntrustedChainError(DWORD status) {
  status &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                                CERT_TRUST_IS_NOT_TIME_NESTED);
  if (status == 0) return 0;
  if (status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC))
    return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return static_cast<DWORD>(CERT_E_EXPIRED);
  if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return static_cast<DWORD>(TRUST_E_CERT_SIGNATURE);
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return static_cast<DWORD>(CERT_E_WRONG_USAGE);
  if (status & CERT_TRUST_IS_REVOKED) return static_cast<DWORD>(CRYPT_E_REVOKED);
  return static_cast<DWORD>(CERT_E_CHAINING);
}

}  // namespace

bool IsIpAddress(const std::string& host) { return !AddressBytes(host).empty(); }

void VerifyServerCertificate(PCCERT_CONTEXT certificate, const TlsOptions& options) {
  const CertificateStore roots = options.caFile.empty() ? nullptr : LoadCaFile(options.caFile);
  const Chain chain = BuildChain(certificate, roots.get());

  // The system's policy matches names only; an address is matched here against the IP entries.
  const std::string address = AddressBytes(options.host);
  std::u16string host = platform::Utf8ToUtf16(options.host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = address.empty() ? reinterpret_cast<wchar_t*>(host.data()) : nullptr;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    throw TlsError("cannot check the server's certificate: " + ErrorText(GetLastError()));
  if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH) ||
      (status.dwError == 0 && !address.empty() && !NamesAddress(certificate, address)))
    throw TlsError("the server's certificate is not for the host '" + options.host + "'");
  if (status.dwError != 0)
    throw TlsError("the server's certificate does not verify: " + ChainErrorText(status.dwError));
  // The chain's own status as well: not every system's SSL policy refuses a chain that stops
  // short of a root (wine's trusts a certificate whose issuer is nowhere to be found).
  if (const DWORD trust = UntrustedChainError(chain->TrustStatus.dwErrorStatus))
    throw TlsError("the server's certificate does not verify: " + ChainErrorText(trust));
}

}  // namespace db::direct
