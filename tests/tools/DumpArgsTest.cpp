// tarvix-dump's command line: the --tables list, the read time-out, the TLS options and values
// after '='.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/TextEncoding.h"
#include "tests/support/TestSystem.h"
#include "tools/DumpArgs.h"

namespace tools {
namespace {

// One row for the --tables list: a readable case name, the raw option text, and the names the
// parser should give once Flat has turned them into strings.
struct TablesCase {
  const char* name;
  const char* text;
  std::vector<std::string> expected;  // "db.name" or "name", bare
};

// gtest calls this PrintTo overload when it prints a parameter, so a failure shows the case's name
// instead of the struct's bytes.
void PrintTo(const TablesCase& c, std::ostream* os) { *os << c.name; }

// Turns each parsed name back into UTF-8 text. The database and the name are joined by a dot when
// the database is set, and the name stands alone when it is empty. The back quotes are gone by
// then, so "`my.db`.`t,1`" flattens to "my.db.t,1".
std::vector<std::string> Flat(const std::vector<dump::TObjectName>& names) {
  std::vector<std::string> out;
  for (const dump::TObjectName& n : names)
    out.push_back(n.database.empty() ? platform::Utf16ToUtf8(n.name)
                                     : platform::Utf16ToUtf8(n.database) + "." + platform::Utf16ToUtf8(n.name));
  return out;
}

class TablesList : public ::testing::TestWithParam<TablesCase> {};

// The same check runs for every row below. EXPECT_EQ on vectors compares count and order too, so a
// dropped, extra or reordered piece fails.
TEST_P(TablesList, SplitsOutsideBackQuotesOnly) {
  EXPECT_EQ(Flat(ParseTableList(GetParam().text)), GetParam().expected);
}

// Worked cases: in "`x``,y`,z" the doubled back quote is one literal back quote, and the comma
// after it is still inside the quotes, so only the last comma splits, giving "x`,y" and "z".
// "````" is an opening quote, a doubled quote and a closing quote, giving the single name "`". The
// last argument names each generated test after its row, so row names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, TablesList,
                         ::testing::Values(TablesCase{"CommaAndSemicolon", "a, b ;c", {"a", "b", "c"}},
                                           TablesCase{"EmptyPiecesDropped", " a,, ;b, ", {"a", "b"}},
                                           TablesCase{"CommaInsideBackQuotes", "`a,b`", {"a,b"}},
                                           TablesCase{"SemicolonInsideBackQuotes", "`a;b`,c", {"a;b", "c"}},
                                           TablesCase{"DoubledBackQuote", "`x``y`", {"x`y"}},
                                           TablesCase{"DoubledBackQuoteBeforeComma", "`x``,y`,z", {"x`,y", "z"}},
                                           TablesCase{"OnlyABackQuote", "````", {"`"}},
                                           TablesCase{"DatabaseAndTable", "loja.clientes", {"loja.clientes"}},
                                           TablesCase{
                                               "QuotedPartsWithDotAndComma", "`my.db`.`t,1`, u", {"my.db.t,1", "u"}},
                                           TablesCase{"NonAscii", "`preços,ação`", {"preços,ação"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each text leaves a back quote open. "`x``" ends right after a doubled quote, so its closing
// quote is missing. "`a`b`" closes after a and opens again after b. Both the list parser and the
// full argument parser must report std::invalid_argument.
TEST(TablesList, AnUnclosedBackQuoteIsAUsageError) {
  for (const char* text : {"`a,b", "a`b", "`x``", "`a`b`", "a,`b"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseTableList(text), std::invalid_argument);
    EXPECT_THROW(ParseDumpArgs({"--tables", text, "--output", "x.sql"}), std::invalid_argument);
  }
  // A list of only separators and spaces has no quoting fault, yet ParseDumpArgs still refuses it
  // because it yields no table name.
  EXPECT_THROW(ParseDumpArgs({"--tables", " , ", "--output", "x.sql"}), std::invalid_argument) << "no name at all";
}

// Without --read-timeout the server read time-out is 600. The refused values show it must be a
// whole positive number with no unit, and 86401 is out of range.
TEST(DumpArgsReadTimeout, DefaultGivenAndRefused) {
  EXPECT_EQ(ParseDumpArgs({"--tables", "t", "--output", "x.sql"}).connection.server.readTimeout, 600);
  // Also checks that a back-quoted list keeps its comma when other options follow it.
  const DumpArgs a = ParseDumpArgs({"--tables", "`a,b`", "--output", "x.sql", "--read-timeout", "30"});
  EXPECT_EQ(a.connection.server.readTimeout, 30);
  EXPECT_EQ(Flat(a.tableList), std::vector<std::string>{"a,b"});
  for (const char* bad : {"0", "-1", "abc", "86401", "5s"})
    EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--read-timeout", bad}), std::invalid_argument)
        << bad;
}

// --threads belongs to the --all mode with --output-dir. It defaults to run::kDefaultMostReaders,
// and --exact-threads is a separate flag that stays false unless given.
TEST(DumpArgsThreads, DefaultGivenAndRefused) {
  const std::vector<std::string> all = {"--all", "--database", "d", "--output-dir", "o"};
  EXPECT_EQ(ParseDumpArgs(all).threads, static_cast<int>(run::kDefaultMostReaders));
  EXPECT_FALSE(ParseDumpArgs(all).exactThreads);
  std::vector<std::string> args = all;
  args.insert(args.end(), {"--threads", "2", "--exact-threads"});
  EXPECT_EQ(ParseDumpArgs(args).threads, 2);
  EXPECT_TRUE(ParseDumpArgs(args).exactThreads);
  // Refused: zero, negatives, non-numbers, 65 (out of range), a number with trailing letters, and
  // the empty string.
  for (const char* bad : {"0", "-1", "abc", "65", "2x", ""}) {
    args = all;
    args.insert(args.end(), {"--threads", bad});
    EXPECT_THROW(ParseDumpArgs(args), std::invalid_argument) << bad;
  }
  // In the single-table mode both thread options are refused. The "--threads=2" form reaches the
  // same refusal as the separate form.
  for (const char* option : {"--threads=2", "--exact-threads"})
    EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", option}), std::invalid_argument)
        << option << ": one table's script is read by one connection";
}

// One TLS case: extra options appended to a valid single-table command, with the mode, the
// verification result and the CA file expected in the connection's tls settings.
struct TlsCase {
  const char* name;
  std::vector<std::string> args;
  db::TlsMode mode;
  bool verifies;
  const char* caFile;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class DumpArgsTls : public ::testing::TestWithParam<TlsCase> {};

// Verifies() is checked apart from the mode because verification can be on while the mode stays
// kPreferred, as in the VerifyWithCa and CaAloneVerifies rows.
TEST_P(DumpArgsTls, OptionsGiveTheConnectionsTlsSettings) {
  const TlsCase& c = GetParam();
  std::vector<std::string> args = {"--tables", "t", "--output", "x.sql"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const DumpArgs a = ParseDumpArgs(args);
  EXPECT_EQ(a.connection.server.tls.mode, c.mode);
  EXPECT_EQ(a.connection.server.tls.Verifies(), c.verifies);
  EXPECT_EQ(a.connection.server.tls.caFile, c.caFile);
}

// --ssl alone leaves kPreferred, the same as giving no option. Mode values match regardless of
// case ("REQUIRED" and "disabled"). --ssl-ca turns verification on by itself. "/c=a.pem" is given
// as a separate argument, so its '=' is never split.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpArgsTls,
    ::testing::Values(
        TlsCase{"Default", {}, db::TlsMode::kPreferred, false, ""},
        TlsCase{"Ssl", {"--ssl"}, db::TlsMode::kPreferred, false, ""},
        TlsCase{"RequiredAfterEquals", {"--ssl-mode=REQUIRED"}, db::TlsMode::kRequired, false, ""},
        TlsCase{"DisabledAsNextArgument", {"--ssl-mode", "disabled"}, db::TlsMode::kDisabled, false, ""},
        TlsCase{
            "VerifyWithCa", {"--ssl-verify-server-cert", "--ssl-ca=/c.pem"}, db::TlsMode::kPreferred, true, "/c.pem"},
        TlsCase{"VerifyWithTheSystemsCas", {"--ssl-verify-server-cert"}, db::TlsMode::kPreferred, true, ""},
        TlsCase{"CaAloneVerifies", {"--ssl-ca", "/c=a.pem"}, db::TlsMode::kPreferred, true, "/c=a.pem"}),
    [](const auto& info) { return info.param.name; });

// Refused: an unknown mode, --ssl-mode with no value, and DISABLED combined with a CA or with
// certificate verification, in either order. Also refused: a value on the flag --ssl, and an empty
// CA after '='. bad[0] labels the failing case.
TEST(DumpArgsTlsRefused, ContradictionsAndBadValues) {
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--ssl-mode=SOMETIMES"},
                                             {"--ssl-mode"},
                                             {"--ssl-mode=DISABLED", "--ssl-ca", "/c.pem"},
                                             {"--ssl-verify-server-cert", "--ssl-mode", "DISABLED"},
                                             {"--ssl=1"},
                                             {"--ssl-ca="}}) {
    std::vector<std::string> args = {"--tables", "t", "--output", "x.sql"};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_THROW(ParseDumpArgs(args), std::invalid_argument) << bad[0];
  }
}

// Every option that takes a value also accepts it after '='. Only the first '=' splits, so
// "--host=h=1" gives the host "h=1". "--tables=a,b" then goes through the list parser as usual. A
// flag such as --direct refuses a value after '='.
TEST(DumpArgsEquals, EveryValueOptionTakesItsValueAfterAnEqualsSign) {
  const DumpArgs a = ParseDumpArgs({"--tables=a,b", "--output=x.sql", "--port=3307", "--read-timeout=9", "--host=h=1"});
  EXPECT_EQ(Flat(a.tableList), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.output, "x.sql");
  EXPECT_EQ(a.connection.server.port, 3307u);
  EXPECT_EQ(a.connection.server.readTimeout, 9);
  EXPECT_EQ(a.connection.server.host, "h=1");
  EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--direct=yes"}), std::invalid_argument);
}

// The ini's [LOCAL] keys supply the TLS mode and CA file. A TLS option on the command line
// replaces both: after --ssl-mode=DISABLED the ini's CA does not remain, and that combination
// would otherwise be refused.
TEST(DumpArgsIni, TlsKeysApplyUnlessAnOptionIsGiven) {
  const std::string folder = testing_support::NewTempFolder("tarvix-args");
  const std::string ini = folder + "/Admin.ini";
  // The ofstream is a temporary, so it is flushed and closed at the end of this statement, before
  // ParseDumpArgs opens the file.
  std::ofstream(ini, std::ios::binary) << "[LOCAL]\r\nBANCO=loja\r\nSSL=EXIGIR\r\nSSLCA=/etc/ca.pem\r\n";
  const DumpArgs fromIni = ParseDumpArgs({"--ini", ini, "--tables", "t", "--output", "x.sql"});
  EXPECT_EQ(fromIni.connection.server.tls.mode, db::TlsMode::kRequired);
  EXPECT_EQ(fromIni.connection.server.tls.caFile, "/etc/ca.pem");
  const DumpArgs given = ParseDumpArgs({"--ini", ini, "--ssl-mode=DISABLED", "--tables", "t", "--output", "x.sql"});
  EXPECT_EQ(given.connection.server.tls.mode, db::TlsMode::kDisabled);
  EXPECT_EQ(given.connection.server.tls.caFile, "");
  // Reached even after EXPECT failures, which do not return early, so the temporary folder is
  // removed.
  std::filesystem::remove_all(folder);
}

// --copy-to can be repeated and accepts both forms. --keep sets the copies' keep count unless
// --copy-keep is also given.
TEST(DumpArgsCopies, DestinationsFromTheCommandLineOrTheIni) {
  const std::vector<std::string> all = {"--database", "d", "--all", "--output-dir", "o"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), all.begin(), all.end());
    return ParseDumpArgs(more);
  };
  const DumpArgs two = with({"--copy-to", "/a", "--copy-to=/b", "--public-key", "k.pub", "--keep", "3"});
  EXPECT_EQ(two.copy.settings.destinations, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(two.copy.settings.publicKeyFile, "k.pub");
  EXPECT_EQ(two.copy.settings.keep, 3) << "--keep unless --copy-keep says otherwise";
  EXPECT_EQ(with({"--copy-to", "/a", "--keep", "3", "--copy-keep", "9"}).copy.settings.keep, 9);
  const std::string folder = testing_support::NewTempFolder("tarvix-args");
  const std::string ini = folder + "/Admin.ini";
  // [COPIAS] supplies a destination and a key file when no copy option is given.
  std::ofstream(ini, std::ios::binary) << "[LOCAL]\r\nBANCO=loja\r\n[COPIAS]\r\nDESTINO2=/pen\r\nCHAVE=c.pub\r\n";
  const DumpArgs fromIni = ParseDumpArgs({"--ini", ini, "--all", "--output-dir", "o"});
  EXPECT_EQ(fromIni.copy.settings.destinations, std::vector<std::string>{"/pen"});
  EXPECT_EQ(fromIni.copy.settings.publicKeyFile, "c.pub");
  // Destinations given on the command line replace the ini's copy settings as a whole, so the
  // ini's key file is not taken with them.
  EXPECT_EQ(ParseDumpArgs({"--ini", ini, "--all", "--output-dir", "o", "--copy-to", "/x"}).copy.settings.publicKeyFile,
            "")
      << "a destination given on the command line takes its key from there too";
  std::filesystem::remove_all(folder);
  // Refused in --all mode: a public key with no destination, and five destinations, which is over
  // the accepted count.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--public-key", "k.pub"},
           {"--copy-to", "1", "--copy-to", "2", "--copy-to", "3", "--copy-to", "4", "--copy-to", "5"}})
    EXPECT_THROW(with(bad), std::invalid_argument) << bad[0];
  // --copy-to is refused in the single-table mode.
  EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--copy-to", "/a"}), std::invalid_argument);
}

// The server key's options and keys reach the connection's settings, the options winning.
TEST(DumpArgsServerKey, OptionsAndIniKeys) {
  const std::vector<std::string> base = {"--tables", "t", "--output", "x.sql"};
  // With no option and no ini key, serverKey.Any() is false: there is neither a key file nor
  // permission to take the key from the server.
  EXPECT_FALSE(ParseDumpArgs(base).connection.server.serverKey.Any()) << "nothing is trusted by default";
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--server-public-key", "/k.pem"});
  EXPECT_EQ(ParseDumpArgs(args).connection.server.serverKey.publicKeyFile, "/k.pem");
  args = base;
  args.push_back("--allow-server-public-key");
  EXPECT_TRUE(ParseDumpArgs(args).connection.server.serverKey.allowFromServer);
  // --allow-server-public-key is a flag, and a value after '=' is refused even when the plain flag
  // came earlier.
  args.push_back("--allow-server-public-key=yes");
  EXPECT_THROW(ParseDumpArgs(args), std::invalid_argument);

  const std::string folder = testing_support::NewTempFolder("tarvix-args");
  const std::string ini = folder + "/Admin.ini";
  // BUSCARCHAVE=s in [LOCAL] turns allowFromServer on, and CHAVEPUBLICA gives the key file.
  std::ofstream(ini, std::ios::binary) << "[LOCAL]\r\nBANCO=loja\r\nCHAVEPUBLICA=/srv/chave.pem\r\nBUSCARCHAVE=s\r\n";
  args = base;
  args.insert(args.end(), {"--ini", ini});
  const db::ServerKeySettings fromIni = ParseDumpArgs(args).connection.server.serverKey;
  EXPECT_EQ(fromIni.publicKeyFile, "/srv/chave.pem");
  EXPECT_TRUE(fromIni.allowFromServer);
  // An option replaces the ini's server-key settings as a whole, so allowFromServer, which the ini
  // had set, falls back to false.
  args.insert(args.end(), {"--server-public-key", "/k.pem"});
  const db::ServerKeySettings given = ParseDumpArgs(args).connection.server.serverKey;
  EXPECT_EQ(given.publicKeyFile, "/k.pem");
  EXPECT_FALSE(given.allowFromServer);
  std::filesystem::remove_all(folder);
}

// --compress is accepted only with --all and is refused in the single-table mode.
TEST(DumpArgsCompress, OnlyWithAll) {
  std::vector<std::string> args = {"--all", "--database", "d", "--output-dir", "o"};
  EXPECT_FALSE(ParseDumpArgs(args).compress);
  args.push_back("--compress");
  EXPECT_TRUE(ParseDumpArgs(args).compress);
  EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--compress"}), std::invalid_argument);
}

// [ALERTAS] of --ini gives every alert setting; an option given wins over its key alone, and a
// wrong option is the command line's error.
TEST(DumpArgsAlerts, IniKeysOptionsAndRefusals) {
  const std::string folder = testing_support::NewTempFolder("tarvix-args");
  const std::string ini = folder + "/Admin.ini";
  std::ofstream(ini, std::ios::binary)
      << "[LOCAL]\r\nBANCO=loja\r\n[ALERTAS]\r\nEMAIL=dono@loja.com.br; gerente@loja.com.br\r\n"
         "SMTP=smtps://mail.loja.com.br\r\nSMTPUSUARIO=loja\r\nSMTPSENHAARQ=/etc/tarvix/smtp\r\nCA=/etc/ca.pem\r\n"
         "CHECKIN=https://monitor/ping\r\nLOJA=Padaria São João\r\nRESUMO=07:00\r\n";
  const std::vector<std::string> all = {"--ini", ini, "--all", "--output-dir", "o"};
  const alerts::AlertSettings fromIni = ParseDumpArgs(all).alerts;
  // The EMAIL key is split at ';', and the space after the separator does not reach the second
  // address.
  EXPECT_EQ(fromIni.mail.to, (std::vector<std::string>{"dono@loja.com.br", "gerente@loja.com.br"}));
  EXPECT_EQ(fromIni.mail.url, "smtps://mail.loja.com.br");
  EXPECT_EQ(fromIni.mail.passwordFile, "/etc/tarvix/smtp");
  EXPECT_EQ(fromIni.mail.caFile, "/etc/ca.pem");
  EXPECT_EQ(fromIni.checkInUrl, "https://monitor/ping");
  EXPECT_EQ(fromIni.shopName, "Padaria São João");
  EXPECT_EQ(fromIni.summaryTime, "07:00");

  // Options replace only the settings they name. --mail-to (repeatable) and --smtp-url replace the
  // ini's list and URL, while the ini's SMTPUSUARIO stays as the user.
  std::vector<std::string> args = all;
  args.insert(args.end(), {"--mail-to", "a@x.com", "--mail-to=b@x.com", "--smtp-url", "smtp://localhost:2525"});
  const alerts::AlertSettings given = ParseDumpArgs(args).alerts;
  EXPECT_EQ(given.mail.to, (std::vector<std::string>{"a@x.com", "b@x.com"}));
  EXPECT_EQ(given.mail.url, "smtp://localhost:2525");
  EXPECT_EQ(given.mail.user, "loja") << "a key no option replaced stays";

  // plain has no ini, so each wrong set is judged alone. The sets are: an address without '@', an
  // address carrying CR LF and a header line, --mail-to without --smtp-url, an http URL,
  // --smtp-user given only with address and URL, and an ftp check-in URL.
  const std::vector<std::string> plain = {"--all", "--database", "d", "--output-dir", "o"};
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--mail-to", "dono", "--smtp-url", "smtp://h"},
           {"--mail-to", "dono@loja\r\nBcc: x@y", "--smtp-url", "smtp://h"},
           {"--mail-to", "dono@loja.com.br"},
           {"--mail-to", "dono@loja.com.br", "--smtp-url", "http://h"},
           {"--mail-to", "dono@loja.com.br", "--smtp-url", "smtp://h", "--smtp-user", "u"},
           {"--check-in-url", "ftp://h/ping"}}) {
    args = plain;
    args.insert(args.end(), wrong.begin(), wrong.end());
    // wrong[1] is the first option's value, which tells the cases apart in the failure message.
    EXPECT_THROW(ParseDumpArgs(args), std::invalid_argument) << wrong[1];
  }
  // Alert options are refused in the single-table mode, like --copy-to and --compress.
  EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--check-in-url", "http://h/p"}),
               std::invalid_argument);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tools
