#include "tests/direct/TestPki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace direct_test {
namespace {

constexpr long kDay = 24 * 3600;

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

}  // namespace

TestPki::TestPki() {
  caKey_ = NewKey();
  ca_ = NewCert(caKey_.get(), "Fake server test CA", -kDay, 30 * kDay, nullptr, caKey_.get(), 1);
  serverKey_ = NewKey();
  server_ = NewCert(serverKey_.get(), "127.0.0.1", -kDay, 30 * kDay, ca_.get(), caKey_.get(), 2);
  expired_ = NewCert(serverKey_.get(), "127.0.0.1", -3 * kDay, -kDay, ca_.get(), caKey_.get(), 3);

  char tmpl[] = "/tmp/tarvix-pki-XXXXXX";
  Check(mkdtemp(tmpl) != nullptr, "a temporary folder");
  dir_ = tmpl;
  caFile_ = dir_ + "/ca.pem";
  FILE* f = std::fopen(caFile_.c_str(), "w");
  Check(f != nullptr, "writing the CA file");
  const bool written = PEM_write_X509(f, ca_.get()) == 1;
  Check(std::fclose(f) == 0 && written, "writing the CA file");
}

TestPki::~TestPki() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> TestPki::serverContext(bool expired) const {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  Check(ctx && SSL_CTX_use_certificate(ctx.get(), expired ? expired_.get() : server_.get()) == 1 &&
            SSL_CTX_use_PrivateKey(ctx.get(), serverKey_.get()) == 1,
        "the server context");
  return ctx;
}

const TestPki& Pki() {
  static const TestPki pki;
  return pki;
}

}  // namespace direct_test
