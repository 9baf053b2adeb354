// tarvix-dump as a user runs it: a subprocess, its exit status, its output and its files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

// Exit status and combined text of one run of the tool.
struct Result {
  int status;
  std::string output;  // standard output and error
};

// Runs the built tool through the shell with the arguments pasted in as given, so quoting and
// redirection in args are the shell's. "2>&1" merges standard error into the captured text, so
// error messages can be searched there.
Result RunTool(const std::string& args) {
  const testing_support::CommandResult r =
      testing_support::RunCommand(std::string(TARVIX_DUMP_PATH) + " " + args + " 2>&1");
  return {r.status, r.output};
}

// Each test gets its own database, rebuilt with two filled tables and a view, and its own
// temporary folder. TearDown removes both, so no test sees another's rows or files.
class DumpTool : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = testing_support::PerTestDatabase("tool");
    testing_support::RecreateDatabase(database_);
    // cidades_v selects from cidades, so the table is created and filled before the view.
    for (const std::string& sql : {
             std::string("CREATE TABLE cidades (Codigo INT, Nome VARCHAR(40))"),
             std::string("INSERT INTO cidades VALUES (1,'Lages'),(2,'Blumenau')"),
             std::string("CREATE TABLE segredo (id INT, senha VARCHAR(10))"),
             std::string("INSERT INTO segredo VALUES (1,'x')"),
             std::string("CREATE VIEW cidades_v AS SELECT Nome FROM cidades"),
         })
      testing_support::Exec(sql, database_);
    dir_ = testing_support::NewTempFolder("tarvix-tooltest");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    testing_support::Exec("DROP DATABASE IF EXISTS `" + database_ + "`");
  }
  // Host and port options for the test server, prefixed to each command that connects.
  std::string Server() const {
    return "--host " + testing_support::TestHost() + " --port " + std::to_string(testing_support::TestPort());
  }
  std::string database_, dir_;
};

TEST_F(DumpTool, all_tables_with_a_view_and_a_table_that_fails) {
  // A user who may read only one column of segredo sees it in the catalogue but cannot dump it.
  const std::string user = database_.substr(0, 20) + "_u";
  testing_support::Exec("DROP USER IF EXISTS '" + user + "'@'%'");
  testing_support::Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw'");
  testing_support::Exec("GRANT SELECT ON `" + database_ + "`.cidades TO '" + user + "'@'%'");
  testing_support::Exec("GRANT SELECT ON `" + database_ + "`.cidades_v TO '" + user + "'@'%'");
  // Only column id of segredo is granted, so that table's dump fails while cidades and the view
  // succeed.
  testing_support::Exec("GRANT SELECT (id) ON `" + database_ + "`.segredo TO '" + user + "'@'%'");
  // Without the RELOAD privilege --threads falls back to one connection and says so. The owner's
  // mail server does not answer: the mail waits in the queue, and the run's status is its own.
  const std::string queue = testing_support::NewTempFolder("tarvix-tooltest-fila");
#ifdef _WIN32
  // The mail queue's folder follows this per-user variable, LOCALAPPDATA on Windows and
  // XDG_STATE_HOME elsewhere. Pointing it at a fresh folder keeps the queued mail where the test
  // can remove it.
  const char* stateVariable = "LOCALAPPDATA";
#else
  const char* stateVariable = "XDG_STATE_HOME";
#endif
  // Port 1 on localhost stands for the mail server that does not answer, so the message goes to
  // the queue.
  const testing_support::CommandResult run = testing_support::RunCommand(testing_support::WithEnvironment(
      stateVariable, queue,
      std::string(TARVIX_DUMP_PATH) + " " + Server() + " --user " + user + " --password pw --database " + database_ +
          " --all --threads 2 --exact-threads --output-dir " + dir_ +
          " --mail-to dono@loja.com.br --smtp-url smtp://localhost:1 2>&1"));
  const Result r{run.status, run.output};
  // The account and the queue folder are removed before the checks, so a failing EXPECT below
  // still leaves nothing behind.
  testing_support::Exec("DROP USER '" + user + "'@'%'");
  fs::remove_all(queue);
  // Status 1 comes from the one table that failed, while the mail failure adds only a warning.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("warning: mail not sent, kept in the queue: the server did not answer"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("mail: 1 waiting in the queue"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("connections: 1\nconnections note: the account lacks the RELOAD privilege"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("table segredo: "), std::string::npos) << r.output;
  // The summary line is matched up to its comma, so the fields that follow may vary.
  EXPECT_NE(r.output.find("tables: 3, rows: 2,"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("failures: 1"), std::string::npos) << r.output;
  // The run writes into a subfolder of dir_. Its file names are gathered and sorted because
  // directory_iterator gives no order.
  std::vector<std::string> files;
  for (const auto& folder : fs::directory_iterator(dir_))
    if (folder.is_directory())
      for (const auto& f : fs::directory_iterator(folder)) files.push_back(f.path().filename().string());
  std::sort(files.begin(), files.end());
  // The failed table leaves "segredo.sql.incompleto" in place of segredo.sql, beside estrutura and
  // manifesto.json.
  EXPECT_EQ(files, (std::vector<std::string>{"cidades.sql", "cidades_v.sql", "estrutura", "manifesto.json",
                                             "segredo.sql.incompleto"}));
}

TEST_F(DumpTool, the_summary_records_the_encryption_and_a_failed_check_writes_nothing) {
  // A null getenv result becomes the empty string, which the ASSERT then rejects with a hint.
  const std::string ca = std::getenv("TARVIX_TEST_SSL_CA") ? std::getenv("TARVIX_TEST_SSL_CA") : "";
  ASSERT_NE(ca, "") << "TARVIX_TEST_SSL_CA is not set: run the tests through scripts/test";
  const std::string all =
      Server() + " --password " + testing_support::kRootPassword + " --database " + database_ + " --all";
  struct Case {
    std::string options;
    int status;
    const char* expected;  // in the output
  } cases[] = {
      {"--ssl-verify-server-cert --ssl-ca=" + ca, 0, "encryption: TLSv1."},
      {"--direct --ssl-mode=REQUIRED --ssl-ca " + ca, 0, "encryption: TLSv1."},
      {"--ssl-mode DISABLED", 0, "encryption: none"},
      // The verification's connections keep the TLS settings of the dump's.
      {"--direct --verify --ssl-mode=REQUIRED --ssl-ca " + ca, 0, "verification: ok"},
      // The certificate names 127.0.0.1 only.
      {"--direct --host localhost --ssl-ca " + ca, 1, "not for the host 'localhost'"},
  };
  for (const Case& c : cases) {
    // Each case writes into its own folder, numbered by its position in the array through pointer
    // subtraction: run0, run1 and so on.
    const std::string out = dir_ + "/run" + std::to_string(&c - cases);
    const Result r = RunTool(all + " --output-dir " + out + " " + c.options);
    EXPECT_EQ(r.status, c.status) << c.options << ": " << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.options << ": " << r.output;
    // A refused connection must leave no run folder at all, and the log check below applies only
    // to runs that succeeded.
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(out)) << "a run folder after a refused connection";
      continue;
    }
    std::ifstream log(out + "/tarvix-backup.log", std::ios::binary);
    const std::string logText{std::istreambuf_iterator<char>(log), {}};
    // Only the DISABLED run's log names the missing encryption. The option string is compared
    // exactly, so that case's text must stay as written.
    EXPECT_EQ(logText.find("sem criptografia") != std::string::npos, c.options == "--ssl-mode DISABLED")
        << c.options << ": " << logText;
  }
}

// The section and key are written "[local]" and "Servidor" here but in capitals elsewhere, so the
// ini's names are matched regardless of case.
TEST_F(DumpTool, ini_gives_server_port_database_and_mode) {
  const std::string ini = dir_ + "/Admin.ini";
  std::ofstream(ini, std::ios::binary) << "[local]\r\nServidor=" << testing_support::TestHost()
                                       << "\r\nPORTA=" << testing_support::TestPort() << "\r\nBANCO=" << database_
                                       << "\r\nDIRECT=S\r\n";
  const Result r = RunTool("--ini " + ini + " --tables cidades --output " + dir_ + "/c.sql");
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream f(dir_ + "/c.sql", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  // The expected line shows the insert's form: an explicit column list and a CRLF line end.
  EXPECT_NE(s.str().find("INSERT INTO cidades(Codigo, Nome) VALUES (2,'Blumenau');\r\n"), std::string::npos);

  // A missing ini is a usage error (status 2) whose message says the file does not exist.
  const Result missing = RunTool("--ini " + dir_ + "/nada.ini --tables cidades --output " + dir_ + "/d.sql");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
}

TEST_F(DumpTool, usage_and_bad_arguments) {
  const Result help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  // --help exits 0 and must mention each of these options.
  for (const char* flag :
       {"--all", "--threads", "--ini", "--hex-blob", "--commit-batch-size", "--direct", "--progress", "--read-timeout"})
    EXPECT_NE(help.output.find(flag), std::string::npos) << flag;
  // Each bad command line exits 2 with output starting "tarvix-dump: ". rfind at position 0 checks
  // only that prefix. The single quotes in "'`a,b'" keep the shell from treating the back quote
  // itself.
  for (const char* args :
       {"--tables t", "--output x", "--port abc --tables t --output x", "--bogus",
        "--insert-type upsert --tables t --output x", "--all --output-dir", "--tables '`a,b' --output x",
        "--read-timeout 0 --tables t --output x", "--all --database d --output-dir o --threads 0",
        "--all --database d --output-dir o --threads -3", "--all --database d --output-dir o --threads many"}) {
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.output;
    EXPECT_EQ(r.output.rfind("tarvix-dump: ", 0), 0u) << r.output;
  }
  // An unreachable server is a run failure, status 1, not a usage error.
  const Result unreachable = RunTool("--host 127.0.0.1 --port 1 --database x --tables t --output " + dir_ + "/u.sql");
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_NE(unreachable.output.find("tarvix-dump: "), std::string::npos);
}

}  // namespace

namespace {

// Reads a whole file in binary. A missing file gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(DumpTool, a_failed_run_keeps_the_existing_output) {
  const std::string out = dir_ + "/cidades.sql";
  // Earlier output that every failed run below must leave untouched.
  std::ofstream(out, std::ios::binary) << "yesterday";
  const std::string args = Server() + " --user root --database " + database_ + " --tables cidades --output " + out;
  // A wrong password fails the run without overwriting the existing file.
  const Result refused = RunTool(args + " --password errada");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_EQ(ReadAll(out), "yesterday");
  // Here the later --tables names a table that does not exist. The old file survives, and the
  // partial text goes under the ".incompleto" name beside it.
  const Result missing = RunTool(args + " --password vbr7463 --tables nao_existe");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_EQ(ReadAll(out), "yesterday");
  EXPECT_TRUE(fs::exists(out + ".incompleto")) << "the partial text is kept beside it";
  // A good run replaces the file and leaves no ".tmp" file behind.
  const Result good = RunTool(args + " --password vbr7463");
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(ReadAll(out).find("INSERT INTO cidades"), std::string::npos);
  EXPECT_FALSE(fs::exists(out + ".tmp"));
}

TEST_F(DumpTool, an_ini_value_with_a_control_character_or_an_unknown_database_is_refused) {
  const std::string ini = dir_ + "/Admin.ini";
  const std::string head = "[LOCAL]\r\nSERVIDOR=" + testing_support::TestHost() +
                           "\r\nPORTA=" + std::to_string(testing_support::TestPort()) + "\r\n";
  {
    std::ofstream f(ini, std::ios::binary);
    f << head << "BANCO=" << database_;
    // write with length 2 puts a NUL byte and 'x' into the BANCO value; operator<< with a C string
    // would stop at the NUL.
    f.write("\0x", 2);
    f << "\r\n";
  }
  // The control character makes the run fail with status 1, the message names the key, and no run
  // folder is created.
  Result r = RunTool("--ini " + ini + " --all --output-dir " + dir_ + "/runs");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("BANCO"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir_ + "/runs"));

  // A database the server does not have.
  r = RunTool(Server() + " --user root --password vbr7463 --database nao_existe_xyz --all --output-dir " + dir_ +
              "/runs");
  // An unknown database also fails with status 1 before any run folder exists.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_FALSE(fs::exists(dir_ + "/runs"));
}

TEST_F(DumpTool, password_sources_and_their_refusals) {
  const std::string out = dir_ + "/c.sql";
  const std::string args = Server() + " --user root --database " + database_ + " --tables cidades --output " + out;
  const std::string file = dir_ + "/senha";
  // Rewrites the password file from scratch, truncating it, then sets its permissions.
  auto writeFile = [&](const std::string& text, fs::perms perms) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(file, perms);
  };
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;

  writeFile("vbr7463\n", ownerOnly);
  Result r = RunTool(args + " --password-file " + file);
  EXPECT_EQ(r.status, 0) << r.output;

  // Applies only where files carry group and other permission bits. Elsewhere this refusal is not
  // checked.
  if (testing_support::FilesHaveOtherUsersBits()) {
    writeFile("vbr7463\n", ownerOnly | fs::perms::group_read | fs::perms::others_read);
    r = RunTool(args + " --password-file " + file);
    EXPECT_EQ(r.status, 2) << r.output;
    // The refusal shows the chmod command to run on that very file.
    EXPECT_NE(r.output.find("chmod 600 " + file), std::string::npos) << r.output;
  }

  // An empty password file is a usage error.
  writeFile("", ownerOnly);
  r = RunTool(args + " --password-file " + file);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("is empty"), std::string::npos) << r.output;

  // A password file that does not exist is also a usage error.
  r = RunTool(args + " --password-file " + dir_ + "/nao-existe");
  EXPECT_EQ(r.status, 2) << r.output;

  // From the environment.
  const testing_support::CommandResult fromEnvironment = testing_support::RunCommand(
      testing_support::WithEnvironment("MYSQL_PWD", "vbr7463", std::string(TARVIX_DUMP_PATH) + " " + args + " 2>&1"));
  EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.output;

  // No terminal to ask on.
  r = RunTool(args + " -p < " + testing_support::NullDevice());
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("not a terminal"), std::string::npos) << r.output;
}

}  // namespace
