// The database's structure beside the scripts: what each object's file holds, what the manifest
// says of the files, and what a run does when the account may not read everything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "access/MyQuery.h"
#include "dump/MyDump.h"
#include "run/BackupRun.h"
#include "runfiles/Manifest.h"
#include "runfiles/Sha256.h"
#include "runfiles/StructureManifest.h"
#include "tests/support/LiveServer.h"
#include "tests/support/TestSystem.h"

namespace fs = std::filesystem;
using runfiles::StructureKind;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class StructureRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = testing_support::PerTestDatabase("est");
    testing_support::RecreateDatabase(database_);
    dir_ = testing_support::NewTempFolder("tarvix-structure");
    // The account name is built from the last 12 characters of the per-test database name, so that
    // name must be at least 12 characters long.
    user_ = "u_" + database_.substr(database_.size() - 12);
    testing_support::Exec("DROP USER IF EXISTS '" + user_ + "'@'%'");
    testing_support::Exec("CREATE USER '" + user_ + "'@'%' IDENTIFIED BY 'pw'");
    // The child comes first in the catalogue, its parent after it; a view reads a view.
    auto setup = testing_support::MakeConnection(false, database_);
    setup->Open();
    // foreign_key_checks is off so that a_itens can reference b_pedidos before that table exists.
    // The semicolons in the comment, the string and the procedure body test how definitions are
    // split.
    for (const char* sql : {
             "SET SESSION foreign_key_checks = 0",
             "CREATE TABLE a_itens (id INT PRIMARY KEY AUTO_INCREMENT, pedido INT, preco DECIMAL(10,2), qtd INT,"
             " total DECIMAL(12,2) AS (preco * qtd) STORED, nota INT INVISIBLE DEFAULT 7,"
             " FOREIGN KEY (pedido) REFERENCES b_pedidos (id))",
             "CREATE TABLE b_pedidos (id INT PRIMARY KEY, cliente VARCHAR(40) COMMENT 'nome; ou razão')",
             "INSERT INTO b_pedidos VALUES (1, 'Zé')",
             "INSERT INTO a_itens (pedido, preco, qtd) VALUES (1, 2.5, 4)",
             "CREATE VIEW z_total AS SELECT pedido, SUM(total) AS soma FROM a_itens GROUP BY pedido",
             "CREATE VIEW a_relatorio AS SELECT p.cliente, t.soma FROM b_pedidos p JOIN z_total t ON t.pedido = p.id",
             "CREATE DEFINER = root@localhost PROCEDURE limpa(IN x INT) BEGIN DELETE FROM a_itens WHERE id < x; "
             "SELECT 'feito; ok'; END",
             "CREATE TRIGGER itens_ai BEFORE INSERT ON a_itens FOR EACH ROW SET NEW.qtd = NEW.qtd + 1",
             "CREATE EVENT ev_limpa ON SCHEDULE EVERY 1 DAY DISABLE DO CALL limpa(0)",
         })
      setup->ExecSQL(sql);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    testing_support::Exec("DROP USER IF EXISTS '" + user_ + "'@'%'");
    testing_support::Exec("DROP DATABASE IF EXISTS `" + database_ + "`");
  }

  // Each call opens a fresh connection as the given account and optionally sets the session
  // sql_mode. The connection is kept in connection_ so that the test can query the same session
  // after the run.
  run::RunResult Run(const std::string& user, const std::string& password, const std::string& sessionMode = "") {
    connection_ = testing_support::MakeConnection(false, database_);
    connection_->Username = user;
    connection_->Password = password;
    connection_->Open();
    if (!sessionMode.empty()) connection_->ExecSQL("SET SESSION sql_mode = '" + sessionMode + "'");
    dump::TMyDump dump;
    dump.SetSettings(dump::BackupDumpSettings());
    dump.SetConnection(connection_.get());
    run::RunObserver quiet;
    return run::RunBackup({*connection_, dump, database_, dir_}, quiet);
  }

  std::string database_, dir_, user_;
  std::unique_ptr<db::TMyConnection> connection_;
};

TEST_F(StructureRunTest, every_object_is_recorded_with_its_settings_and_the_session_is_left_as_it_was) {
  // A session in ANSI_QUOTES would have the server quote names with '"' in its definitions.
  const run::RunResult r = Run("root", testing_support::kRootPassword, "ANSI_QUOTES");
  ASSERT_TRUE(r.Complete()) << r.failure.message;
  db::TMyQuery mode(connection_.get());
  mode.SetSQL("SELECT @@SESSION.sql_mode");
  mode.Open();
  // The run may change the session's mode while it works, but it must restore ANSI_QUOTES
  // afterwards.
  EXPECT_EQ(mode.Fields(0).AsString(), "ANSI_QUOTES");

  const runfiles::Manifest m = runfiles::ReadManifest(r.folder);
  const runfiles::StructureManifest s = runfiles::ParseStructure(m.structureJson, "manifest");
  // The message is built only when the check fails, so front() is read only when problems is not
  // empty.
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_EQ(s.characterSet, "utf8mb4");
  std::vector<std::string> files;
  for (const runfiles::StructureFile& f : s.files) {
    files.push_back(f.file);
    // Every structure file listed must hash to the manifest's SHA-256, with paths taken relative
    // to the run folder.
    EXPECT_EQ(f.sha256, runfiles::Sha256OfFile(r.folder + f.file)) << f.file;
  }
  EXPECT_EQ(files, (std::vector<std::string>{"estrutura/tabelas.sql", "estrutura/rotinas.sql", "estrutura/visoes.sql",
                                             "estrutura/gatilhos.sql", "estrutura/eventos.sql"}));
  // The tables in the catalogue's order, the other objects in the order of their creation.
  std::vector<std::string> objects;
  // Tables are left out here and only looked up with Find. Among views, z_total must precede
  // a_relatorio because a_relatorio reads it.
  for (const runfiles::StructureObject& o : s.objects)
    if (o.kind != StructureKind::Table) objects.push_back(std::string(ToText(o.kind)) + " " + o.name);
  EXPECT_EQ(objects, (std::vector<std::string>{"procedure limpa", "view z_total", "view a_relatorio",
                                               "trigger itens_ai", "event ev_limpa"}));
  EXPECT_NE(s.Find(StructureKind::Table, "a_itens"), nullptr);
  EXPECT_NE(s.Find(StructureKind::Table, "b_pedidos"), nullptr);
  // The result of Find is dereferenced unchecked, so the event must have been recorded.
  EXPECT_EQ(s.Find(StructureKind::Event, "ev_limpa")->status, "DISABLED");

  const std::string tables = ReadFile(fs::path(r.folder) / "estrutura" / "tabelas.sql");
  EXPECT_NE(tables.find("CREATE TABLE `a_itens`"), std::string::npos) << tables;
  // The generated column, the invisible column and the comment with a semicolon must all survive
  // in the table script.
  EXPECT_NE(tables.find("GENERATED ALWAYS AS (`preco` * `qtd`) STORED"), std::string::npos) << tables;
  EXPECT_NE(tables.find("`nota` int(11) INVISIBLE"), std::string::npos) << tables;
  EXPECT_NE(tables.find("COMMENT 'nome; ou razão'"), std::string::npos) << tables;
  const std::string routines = ReadFile(fs::path(r.folder) / "estrutura" / "rotinas.sql");
  // The routine's own mode and character sets around it, its body between DELIMITER lines.
  EXPECT_NE(routines.find("SET CHARACTER_SET_CLIENT=utf8mb4, COLLATION_CONNECTION=utf8mb4_general_ci, "
                          "SQL_MODE='STRICT_TRANS_TABLES,"),
            std::string::npos)
      << routines;
  // Scripts use CRLF line endings, and the body ends with ";;" before DELIMITER is reset.
  EXPECT_NE(routines.find("DELIMITER ;;\r\nCREATE DEFINER=`root`@`localhost` PROCEDURE `limpa`"), std::string::npos)
      << routines;
  EXPECT_NE(routines.find("SELECT 'feito; ok'; END;;\r\nDELIMITER ;\r\n"), std::string::npos) << routines;
  EXPECT_NE(ReadFile(fs::path(r.folder) / "estrutura" / "eventos.sql").find("TIME_ZONE='"), std::string::npos);
}

TEST_F(StructureRunTest, what_the_account_may_not_read_is_reported_and_the_rows_are_still_backed_up) {
  // It may run the procedure but not read its body, and may not see the events.
  testing_support::Exec("GRANT SELECT, SHOW VIEW, TRIGGER ON `" + database_ + "`.* TO '" + user_ + "'@'%'");
  testing_support::Exec("GRANT EXECUTE ON PROCEDURE `" + database_ + "`.limpa TO '" + user_ + "'@'%'");
  const run::RunResult r = Run(user_, "pw");
  EXPECT_TRUE(r.Complete()) << r.failure.message;
  // There is one row in each table, so both still count as backed up.
  EXPECT_EQ(r.Rows(), 2);
  const runfiles::StructureManifest s =
      runfiles::ParseStructure(runfiles::ReadManifest(r.folder).structureJson, "manifest");
  std::string problems;
  for (const std::string& p : s.problems) problems += p + "\n";
  EXPECT_NE(problems.find("procedure limpa: its body is hidden from this account"), std::string::npos) << problems;
  EXPECT_NE(problems.find("events: "), std::string::npos) << problems;
  EXPECT_EQ(s.Find(StructureKind::Procedure, "limpa"), nullptr);
  // A hidden routine is dropped from the manifest, and no routines file is written for it.
  EXPECT_FALSE(fs::exists(fs::path(r.folder) / "estrutura" / "rotinas.sql"));
  EXPECT_NE(s.Find(StructureKind::Table, "a_itens"), nullptr);
  EXPECT_NE(s.Find(StructureKind::Trigger, "itens_ai"), nullptr);
  // The warning also goes to the log file in the chosen folder, prefixed with "estrutura: aviso:
  // ".
  EXPECT_NE(ReadFile(fs::path(dir_) / "tarvix-backup.log").find("estrutura: aviso: procedure limpa: "),
            std::string::npos);
}

}  // namespace
