#pragma once
// Throw-away certificates for the scripted server's TLS, made in memory: a CA, a certificate it
// signs for 127.0.0.1 and one that expired yesterday. The CA is also written to a file, as a
// client takes it.
#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace direct_test {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

class TestPki {
 public:
  TestPki();
  ~TestPki();
  const std::string& caFile() const { return caFile_; }
  // A server context presenting the valid certificate, or the expired one.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> serverContext(bool expired) const;

 private:
  std::string dir_;
  std::string caFile_;
  KeyPtr caKey_{nullptr, EVP_PKEY_free};
  CertPtr ca_{nullptr, X509_free};
  KeyPtr serverKey_{nullptr, EVP_PKEY_free};
  CertPtr server_{nullptr, X509_free};
  CertPtr expired_{nullptr, X509_free};
};

// Made once per test process.
const TestPki& Pki();

}  // namespace direct_test
