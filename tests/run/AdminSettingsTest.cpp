// Admin.ini as the program reads it: every key with its default, and the file read anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run/AdminSettings.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a new empty folder. Admin.ini in it does not exist until Write, which replaces
// the whole file in binary mode so the \r\n line ends stay exactly as given.
class AdminSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::NewTempFolder("tarvix-admin");
    path_ = dir_ + "/Admin.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::string dir_, path_;
};

// With no file every value is its default. port stays 0 while PortOrStandard turns it into 3306,
// and an empty password file name gives the system password.
TEST_F(AdminSettingsTest, a_missing_file_gives_every_default) {
  const run::AdminSettings s = run::ReadAdminSettings(path_);
  EXPECT_FALSE(s.fileExists);
  EXPECT_EQ(s.server, "");
  EXPECT_EQ(s.port, 0u);
  EXPECT_EQ(s.PortOrStandard(), 3306u);
  EXPECT_EQ(s.database, "");
  EXPECT_FALSE(s.direct);
  EXPECT_EQ(s.readTimeout, 600);
  EXPECT_EQ(s.user, "root");
  EXPECT_EQ(run::AdminPassword(s.passwordFile), run::kSystemPassword);
  EXPECT_EQ(s.times, (std::array<std::string, 4>{}));
  EXPECT_EQ(s.unattendedFolder, "");
  EXPECT_EQ(s.threads, run::kDefaultMostReaders);
  EXPECT_FALSE(s.compress);
}

// Destinations keep their numbered order and skip the absent DESTINO2. The first file has no
// MANTER under [COPIAS] and the second has one; the second file's ESPERA=0 is not used.
TEST_F(AdminSettingsTest, copies_section_names_destinations_key_and_limits) {
  Write(
      "[PROGRAMACAO]\r\nMANTER=7\r\n[COPIAS]\r\nDESTINO1=\\\\servidor\\backups\r\nDESTINO3=E:\\\r\n"
      "CHAVE=/etc/tarvix/copias.pub\r\nESPERA=12\r\n");
  run::AdminSettings s = run::ReadAdminSettings(path_);
  EXPECT_EQ(s.copyDestinations, (std::vector<std::string>{"\\\\servidor\\backups", "E:\\"}));
  EXPECT_EQ(s.copyPublicKey, "/etc/tarvix/copias.pub");
  EXPECT_EQ(s.copyKeep, 7) << "the local MANTER when [COPIAS] has none";
  EXPECT_EQ(s.copyWaitHours, 12);
  Write("[PROGRAMACAO]\r\nMANTER=7\r\n[COPIAS]\r\nDESTINO1=/media/pen\r\nMANTER=2\r\nESPERA=0\r\n");
  s = run::ReadAdminSettings(path_);
  EXPECT_EQ(s.copyKeep, 2);
  EXPECT_EQ(s.copyWaitHours, 72) << "an unusable ESPERA keeps the default";
}

// Section and key names match in any case ([local], servidor, horaprog), while values such as
// COMPACTAR and DIRECT must be exactly S.
TEST_F(AdminSettingsTest, keys_of_both_sections) {
  Write(
      "[local]\r\nservidor=db.loja\r\nPORTA=0x0CEB\r\nBANCO=loja\r\nDIRECT=S\r\nTIMEOUT=45\r\n"
      "USUARIO=copia\r\nSENHAARQ=/etc/tarvix/senha\r\n"
      "[PROGRAMACAO]\r\nhoraprog=08:30\r\nhoraprog02=19:00\r\nPASTA=/srv/backups\r\nTHREADS=3\r\nCOMPACTAR=S\r\n");
  const run::AdminSettings s = run::ReadAdminSettings(path_);
  EXPECT_TRUE(s.fileExists);
  EXPECT_EQ(s.server, "db.loja");
  // PORTA=0x0CEB is read as hexadecimal: 12 × 256 + 14 × 16 + 11 = 3307.
  EXPECT_EQ(s.port, 3307u);
  EXPECT_EQ(s.database, "loja");
  EXPECT_TRUE(s.direct);
  EXPECT_EQ(s.readTimeout, 45);
  EXPECT_EQ(s.user, "copia");
  EXPECT_EQ(s.passwordFile, "/etc/tarvix/senha");
  // horaprog fills the first of the four times and horaprog02 the third; the other two stay empty.
  EXPECT_EQ(s.times, (std::array<std::string, 4>{"08:30", "", "19:00", ""}));
  EXPECT_EQ(s.unattendedFolder, "/srv/backups");
  EXPECT_EQ(s.threads, 3u);
  EXPECT_TRUE(s.compress);
  // Lower-case s, N, SIM and an empty value all leave compression off.
  for (const char* other : {"s", "N", "SIM", ""}) {
    Write(std::string("[PROGRAMACAO]\r\nCOMPACTAR=") + other + "\r\n");
    EXPECT_FALSE(run::ReadAdminSettings(path_).compress) << other;
  }
  // A count the run cannot use means one connection; none lets the run choose up to the default.
  for (const char* bad : {"0", "-2", "65", "dois"}) {
    Write(std::string("[PROGRAMACAO]\r\nTHREADS=") + bad + "\r\n");
    EXPECT_EQ(run::ReadAdminSettings(path_).threads, 1u) << bad;
  }
  Write("[PROGRAMACAO]\r\nPASTA=/srv/backups\r\n");
  EXPECT_EQ(run::ReadAdminSettings(path_).threads, run::kDefaultMostReaders);

  // Read anew: an edit counts at the next reading.
  Write("[LOCAL]\r\nBANCO=outra\r\n");
  EXPECT_EQ(run::ReadAdminSettings(path_).database, "outra");
}

struct PortCase {
  const char* line;
  unsigned port;
};
class AdminPort : public AdminSettingsTest, public ::testing::WithParamInterface<PortCase> {};

// 3310 is kept. A word, an empty value, a negative number or one above 65535 leaves port at 0,
// which PortOrStandard turns into 3306. $FFFF is read as hexadecimal: 65535, the top of the range.
TEST_P(AdminPort, an_unusable_port_means_the_standard_one) {
  Write(std::string("[LOCAL]\r\n") + GetParam().line + "\r\n");
  EXPECT_EQ(run::ReadAdminSettings(path_).port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdminPort,
                         ::testing::Values(PortCase{"PORTA=3310", 3310}, PortCase{"PORTA=abc", 0},
                                           PortCase{"PORTA=", 0}, PortCase{"PORTA=-5", 0}, PortCase{"PORTA=70000", 0},
                                           PortCase{"PORTA=$FFFF", 65535}));

struct DirectCase {
  const char* line;
  bool direct;
};
class AdminDirect : public AdminSettingsTest, public ::testing::WithParamInterface<DirectCase> {};

// Only the exact value S turns direct mode on. A line starting with ; is a comment, so that key is
// never set.
TEST_P(AdminDirect, only_an_upper_case_S_selects_the_direct_mode) {
  Write(std::string("[LOCAL]\r\n") + GetParam().line + "\r\n");
  EXPECT_EQ(run::ReadAdminSettings(path_).direct, GetParam().direct);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdminDirect,
                         ::testing::Values(DirectCase{"DIRECT=S", true}, DirectCase{"DIRECT=s", false},
                                           DirectCase{"DIRECT=N", false}, DirectCase{"DIRECT=SIM", false},
                                           DirectCase{"; DIRECT=S", false}));

struct TlsCase {
  const char* lines;
  db::TlsMode mode;
  const char* caFile;
  const char* problem;  // a part of the problem, or "" for none
};
class AdminTls : public AdminSettingsTest, public ::testing::WithParamInterface<TlsCase> {};

// SSL takes S, N or EXIGIR in any case, and SSLCA may be quoted. Verifies holds only with a CA
// file and TLS not off. A bad SSL value keeps kPreferred and is named in problem; a CA file under
// SSL=N is kept but does not verify.
TEST_P(AdminTls, ssl_and_sslca_choose_the_connections_tls) {
  Write(std::string("[LOCAL]\r\n") + GetParam().lines);
  const run::AdminSettings s = run::ReadAdminSettings(path_);
  EXPECT_EQ(s.tls.mode, GetParam().mode);
  EXPECT_EQ(s.tls.caFile, GetParam().caFile);
  EXPECT_EQ(s.tls.Verifies(), *GetParam().caFile != '\0' && GetParam().mode != db::TlsMode::kDisabled);
  if (*GetParam().problem) {
    EXPECT_NE(s.problem.find(GetParam().problem), std::string::npos) << s.problem;
  } else {
    EXPECT_EQ(s.problem, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminTls,
    ::testing::Values(
        TlsCase{"", db::TlsMode::kPreferred, "", ""}, TlsCase{"SSL=S\r\n", db::TlsMode::kPreferred, "", ""},
        TlsCase{"SSL=N\r\n", db::TlsMode::kDisabled, "", ""}, TlsCase{"ssl=exigir\r\n", db::TlsMode::kRequired, "", ""},
        TlsCase{"SSLCA=/etc/tarvix/ca.pem\r\n", db::TlsMode::kPreferred, "/etc/tarvix/ca.pem", ""},
        TlsCase{"SSL=EXIGIR\r\nSSLCA=\"/srv/ca da loja.pem\"\r\n", db::TlsMode::kRequired, "/srv/ca da loja.pem", ""},
        TlsCase{"SSL=SIM\r\n", db::TlsMode::kPreferred, "", "SSL in [LOCAL] must be S, N or EXIGIR, not 'SIM'"},
        TlsCase{"SSL=N\r\nSSLCA=/ca.pem\r\n", db::TlsMode::kDisabled, "/ca.pem", "SSL=N turns TLS off"}));

}  // namespace
