// The Windows build's check of a server's certificate (Schannel leaves it to us), against
// certificates that make-certificates.sh makes with the openssl tool: the chain must end at the
// CA file's roots, the certificate must be valid now and name the host, by an IP entry for an
// address, by a DNS entry or (without any) its common name for a name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "access/direct/TlsSchannelCertificate.h"

namespace db::direct {
namespace {

std::string Folder() {
  const char* folder = std::getenv("TARVIX_TEST_CERTIFICATES");
  if (!folder || !*folder) throw std::runtime_error("TARVIX_TEST_CERTIFICATES is not set: run the tests through ctest");
  return folder;
}

struct CertificateFreer {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

// The server's certificate alone, as a server that sends no intermediates presents it.
Certificate Load(const std::string& name) {
  std::ifstream file(Folder() + "/" + name + ".pem", std::ios::binary);
  std::stringstream pem;
  pem << file.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (text.empty() || !CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                                            nullptr, &size, nullptr, nullptr))
    throw std::runtime_error("cannot read " + name + ".pem");
  std::string der(size, '\0');
  CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  PCCERT_CONTEXT c = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
  if (!c) throw std::runtime_error("cannot decode " + name + ".pem");
  return Certificate(c);
}

struct CheckCase {
  const char* name;
  const char* server;  // its certificate
  const char* caFile;  // the CA file given
  const char* host;    // connected to
  const char* error;   // null: trusted; else a part of the reason
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CertificateCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CertificateCheck, trusts_only_a_valid_chain_to_the_ca_that_names_the_host) {
  const CheckCase& c = GetParam();
  const Certificate server = Load(c.server);
  TlsOptions options;
  options.host = c.host;
  options.verify = true;
  options.caFile = Folder() + "/" + c.caFile + ".pem";
  try {
    VerifyServerCertificate(server.get(), options);
    EXPECT_EQ(c.error, nullptr) << "trusted";
  } catch (const TlsError& e) {
    ASSERT_NE(c.error, nullptr) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
  }
}

const CheckCase kCases[] = {
    {"AddressInItsIpEntry", "address", "root", "127.0.0.1", nullptr},
    {"OtherAddress", "address", "root", "127.0.0.2", "not for the host '127.0.0.2'"},
    {"AddressNotMatchedByName", "name", "root", "127.0.0.1", "not for the host '127.0.0.1'"},
    {"NameInItsDnsEntry", "name", "root", "localhost", nullptr},
    {"OtherName", "name", "root", "elsewhere", "not for the host 'elsewhere'"},
    {"NameByCommonNameAlone", "common-name-only", "root", "localhost", nullptr},
    {"SignedByAnotherCa", "address", "other", "127.0.0.1", "not signed by a trusted CA"},
    {"Expired", "expired", "root", "127.0.0.1", "expired"},
    {"IntermediateFromTheCaFile", "by-intermediate", "root-and-intermediate", "127.0.0.1", nullptr},
    {"IntermediateNowhere", "by-intermediate", "root", "127.0.0.1", "not signed by a trusted CA"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CertificateCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(CertificateCheck, an_unreadable_ca_file_is_named) {
  const Certificate server = Load("address");
  TlsOptions options;
  options.host = "127.0.0.1";
  options.verify = true;
  options.caFile = Folder() + "/address.key";  // no certificate in it
  try {
    VerifyServerCertificate(server.get(), options);
    ADD_FAILURE() << "trusted";
  } catch (const TlsError& e) {
    EXPECT_NE(std::string(e.what()).find("holds no PEM certificate"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace db::direct
