#include "tests/direct/ServerTls.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace direct_test {
namespace {

constexpr long kDay = 24 * 3600;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using ContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "key generation");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext && X509_add_ext(cert, ext, -1) == 1, "an extension");
  X509_EXTENSION_free(ext);
}

// A certificate for key with common name cn, valid from..to seconds around now, signed by
// issuerKey (issuer null: self-signed).
CertPtr NewCert(EVP_PKEY* key, const char* cn, long from, long to, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  CertPtr cert(X509_new(), X509_free);
  X509* c = cert.get();
  Check(c && X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1, "a certificate");
  X509_gmtime_adj(X509_getm_notBefore(c), from);
  X509_gmtime_adj(X509_getm_notAfter(c), to);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  Check(X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) == 1, "the issuer");
  Check(X509_set_pubkey(c, key) == 1, "the public key");
  if (issuer) {
    AddExtension(c, issuer, NID_subject_alt_name, "IP:127.0.0.1");
    AddExtension(c, issuer, NID_basic_constraints, "CA:FALSE");
  } else {
    AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  Check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

ContextPtr ServerContext(X509* cert, EVP_PKEY* key) {
  ContextPtr ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  Check(ctx && SSL_CTX_use_certificate(ctx.get(), cert) == 1 && SSL_CTX_use_PrivateKey(ctx.get(), key) == 1,
        "the server context");
  return ctx;
}

}  // namespace

struct TestPki::State {
  std::string dir;
  std::string caFile;
  KeyPtr caKey{nullptr, EVP_PKEY_free};
  CertPtr ca{nullptr, X509_free};
  KeyPtr serverKey{nullptr, EVP_PKEY_free};
  CertPtr server{nullptr, X509_free};
  CertPtr expired{nullptr, X509_free};
  ContextPtr valid{nullptr, SSL_CTX_free};
  ContextPtr expiredContext{nullptr, SSL_CTX_free};
};

std::string TestPki::Unavailable() { return ""; }

TestPki::TestPki() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.caKey = NewKey();
  s.ca = NewCert(s.caKey.get(), "Fake server test CA", -kDay, 30 * kDay, nullptr, s.caKey.get(), 1);
  s.serverKey = NewKey();
  s.server = NewCert(s.serverKey.get(), "127.0.0.1", -kDay, 30 * kDay, s.ca.get(), s.caKey.get(), 2);
  s.expired = NewCert(s.serverKey.get(), "127.0.0.1", -3 * kDay, -kDay, s.ca.get(), s.caKey.get(), 3);
  s.valid = ServerContext(s.server.get(), s.serverKey.get());
  s.expiredContext = ServerContext(s.expired.get(), s.serverKey.get());

  char tmpl[] = "/tmp/tarvix-pki-XXXXXX";
  Check(mkdtemp(tmpl) != nullptr, "a temporary folder");
  s.dir = tmpl;
  s.caFile = s.dir + "/ca.pem";
  FILE* f = std::fopen(s.caFile.c_str(), "w");
  Check(f != nullptr, "writing the CA file");
  const bool written = PEM_write_X509(f, s.ca.get()) == 1;
  Check(std::fclose(f) == 0 && written, "writing the CA file");
}

TestPki::~TestPki() {
  std::error_code ec;
  std::filesystem::remove_all(state_->dir, ec);
}

const std::string& TestPki::caFile() const { return state_->caFile; }

ServerTlsContext* TestPki::serverContext(bool expired) const {
  return expired ? state_->expiredContext.get() : state_->valid.get();
}

const TestPki& Pki() {
  static const TestPki pki;
  return pki;
}

struct ServerTlsSession::State {
  // Owned here rather than by the session's destructor, which a failed handshake never reaches.
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, SSL_free};
};

ServerTlsSession::ServerTlsSession(platform::sockets::Handle fd, ServerTlsContext* context)
    : state_(std::make_unique<State>()) {
  state_->ssl.reset(SSL_new(context));
  SSL* ssl = state_->ssl.get();
  if (!ssl || SSL_set_fd(ssl, static_cast<int>(fd)) != 1 || SSL_accept(ssl) != 1)
    throw std::runtime_error("fake server: the TLS handshake failed");
}

ServerTlsSession::~ServerTlsSession() = default;

std::ptrdiff_t ServerTlsSession::Read(char* dst, size_t n) {
  return SSL_read(state_->ssl.get(), dst, static_cast<int>(n));
}

void ServerTlsSession::write(std::string_view bytes) {
  if (!bytes.empty() && SSL_write(state_->ssl.get(), bytes.data(), static_cast<int>(bytes.size())) <= 0)
    throw std::runtime_error("fake server: TLS send failed");
}

void ServerTlsSession::closeNotify() { SSL_shutdown(state_->ssl.get()); }

}  // namespace direct_test
