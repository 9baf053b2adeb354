// TLS against the real test server, on each system with its own TLS seam (OpenSSL on Linux,
// Schannel on Windows) and over every connection mode the build has. The server's throw-away CA
// comes from TARVIX_TEST_SSL_CA; TARVIX_TEST_SSL_OTHER_CA signed nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "access/MyConnection.h"
#include "access/MySQLError.h"
#include "dump/DumpSettings.h"
#include "dump/MyDump.h"
#include "platform/NativePath.h"
#include "tests/access/TlsFixture.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"

using namespace db;
using testing_support::Exec;

using tls_test::Mode;
using tls_test::Scalar;
using tls_test::Verified;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set: run the tests through scripts/test");
  return v;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(platform::NativePath(path), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Direct always; the client library where the build has it.
std::vector<bool> Modes() { return LibraryModeAvailable() ? std::vector<bool>{false, true} : std::vector<bool>{true}; }

std::string ModeName(bool direct) { return direct ? "Direct" : "Library"; }

class TlsLive : public tls_test::ModeTest {};

TEST_P(TlsLive, encrypted_by_default_plain_when_disabled_and_the_server_agrees) {
  auto tls = Connection(TlsSettings{});
  tls->Open();
  EXPECT_TRUE(tls->Encryption().version.starts_with("TLSv1.")) << tls->Encryption().version;
  EXPECT_EQ(Scalar(*tls, "SHOW SESSION STATUS LIKE 'Ssl_version'"), tls->Encryption().version);
#ifdef _WIN32
  // Schannel names the suite in the standard way, or only its cipher where it knows no more (wine).
  EXPECT_FALSE(tls->Encryption().cipher.empty());
#else
  EXPECT_EQ(Scalar(*tls, "SHOW SESSION STATUS LIKE 'Ssl_cipher'"), tls->Encryption().cipher);
#endif

  auto plain = Connection(Mode(TlsMode::kDisabled));
  plain->Open();
  EXPECT_FALSE(plain->Encryption().Encrypted());
  EXPECT_EQ(Scalar(*plain, "SHOW SESSION STATUS LIKE 'Ssl_cipher'"), "");
}

TEST_P(TlsLive, a_dump_over_tls_is_byte_identical_to_one_without) {
  const std::string database = testing_support::PerTestDatabase("tls");
  testing_support::RecreateDatabase(database);
  Exec("CREATE TABLE t (id INT PRIMARY KEY, b LONGBLOB, s VARCHAR(100), d DECIMAL(12,3), ts DATETIME(6))", database);
  // Values spanning many TLS records, and rows that end across their boundaries.
  Exec(
      "INSERT INTO t SELECT seq, RANDOM_BYTES(1 + seq % 1000), CONCAT('ação ', seq), seq / 7, NOW(6) FROM "
      "seq_1_to_3000",
      database);
  Exec("INSERT INTO t VALUES (0, REPEAT(UNHEX('00FF27225C0D0A1A'), 400000), NULL, NULL, NULL)", database);

  const std::string dir = testing_support::NewTempFolder("tarvix-tls");
  auto dumpWith = [&](const TlsSettings& tls, const std::string& file) {
    auto con = Connection(tls, database);
    con->Open();
    dump::TMyDump d;
    d.SetSettings(dump::BackupDumpSettings());
    d.SetConnection(con.get());
    d.SetTableNames(u"t");
    d.BackupToFile(dir + "/" + file);
    const bool encrypted = con->Encryption().Encrypted();
    d.SetConnection(nullptr);
    return encrypted;
  };
  EXPECT_TRUE(dumpWith(Verified(Env("TARVIX_TEST_SSL_CA")), "tls.sql"));
  EXPECT_FALSE(dumpWith(Mode(TlsMode::kDisabled), "plain.sql"));
  const std::string tls = ReadFile(dir + "/tls.sql"), plain = ReadFile(dir + "/plain.sql");
  EXPECT_GT(plain.size(), size_t{6} << 20);
  EXPECT_TRUE(tls == plain) << "the scripts differ: " << tls.size() << " and " << plain.size() << " bytes";
  std::filesystem::remove_all(platform::NativePath(dir));
  Exec("DROP DATABASE IF EXISTS `" + database + "`");
}

INSTANTIATE_TEST_SUITE_P(Modes, TlsLive, ::testing::ValuesIn(Modes()),
                         [](const auto& info) { return ModeName(info.param); });

struct VerifyCase {
  const char* name;
  const char* caEnv;   // the CA file from this variable; null: caText, else a file that does not exist
  const char* caText;  // the content of a CA file made for the case
  const char* host;    // null: the test server's address
  const char* error;   // null: the connection opens; else a part of the message
  bool ourWords;       // the message is ours in library mode too (else it is checked in direct mode only)
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class TlsVerify : public ::testing::TestWithParam<std::tuple<VerifyCase, bool>> {};

TEST_P(TlsVerify, the_certificate_must_chain_to_the_ca_and_name_the_host) {
  const auto& [c, direct] = GetParam();
  std::string caFile = "/nonexistent/ca.pem", caFolder;
  if (c.caEnv) caFile = Env(c.caEnv);
  if (c.caText) {
    caFolder = testing_support::NewTempFolder("tarvix-ca");
    caFile = caFolder + "/ca.pem";
    std::ofstream(platform::NativePath(caFile), std::ios::binary) << c.caText;
  }
  auto con = testing_support::MakeConnection(direct);
  con->Options.Tls = Verified(caFile);
  if (c.host) con->Server = c.host;
  if (!c.error) {
    con->Open();
    EXPECT_TRUE(con->Encryption().Encrypted());
    return;
  }
  try {
    con->Open();
    ADD_FAILURE() << "opened";
  } catch (const MySQLError& e) {
    EXPECT_EQ(e.Code(), CR_SSL_CONNECTION_ERROR) << e.what();
    if (direct || c.ourWords) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(con->Connected());
  if (!caFolder.empty()) std::filesystem::remove_all(platform::NativePath(caFolder));
}

const VerifyCase kVerifyCases[] = {
    {"RightCaAndAddress", "TARVIX_TEST_SSL_CA", nullptr, nullptr, nullptr, false},
    {"OtherCa", "TARVIX_TEST_SSL_OTHER_CA", nullptr, nullptr, "does not verify", false},
    // The certificate names 127.0.0.1 only.
    {"HostNotInTheCertificate", "TARVIX_TEST_SSL_CA", nullptr, "localhost", "not for the host 'localhost'", false},
    {"MissingCaFile", nullptr, nullptr, nullptr, "cannot read the CA file '/nonexistent/ca.pem'", true},
    {"CaFileWithoutCertificates", nullptr, "not a certificate\n", nullptr, "cannot read the CA certificates of '",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TlsVerify,
                         ::testing::Combine(::testing::ValuesIn(kVerifyCases), ::testing::ValuesIn(Modes())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + ModeName(std::get<1>(info.param));
                         });

}  // namespace
