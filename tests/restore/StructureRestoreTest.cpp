// A run that alone rebuilds the shop: tarvix-dump, then tarvix-restore --create into a database
// that does not exist, as an account without SUPER; and the structure files held to what the
// dump writes.
#include <regex>

#include "runfiles/StructureManifest.h"
#include "sealed/Keys.h"

#include "tests/restore/RestoreToolFixture.h"

namespace restoretest {
namespace {

// Shared set-up for the structure tests: each starts with no target database, a latin1 source
// holding tables, views, a trigger, routines and an event, and an account whose only grant is ALL
// on the target's name; CreateAs runs the restore as that account.
class StructureRestore : public RestoreTool {
 protected:
  void SetUp() override {
    RestoreTool::SetUp();
    // Dropped here so that --create has to make the database; the refusal tests then count on it
    // staying absent.
    Exec("DROP DATABASE IF EXISTS `" + dst_ + "`");
    // This is not the server's default set, so Shown, which reads the schema's default character
    // set and collation, can tell a target made with the source's settings from one made with the
    // server's.
    Exec("ALTER DATABASE `" + src_ + "` CHARACTER SET latin1 COLLATE latin1_general_ci");
    // This connection is separate because foreign_key_checks=0 is a session setting. It has to
    // hold on the connection that runs the statements below, where itens references `order` before
    // that table exists.
    auto c = testing_support::MakeConnection(false, src_);
    c->Open();
    // The child before its parent in the catalogue; a trigger that would change rows if it
    // fired during the replay; routines of another account; names with accents, a backtick and
    // a reserved word.
    for (const char* sql : {
             "SET SESSION foreign_key_checks = 0",
             "CREATE TABLE `itens` (id INT PRIMARY KEY AUTO_INCREMENT, pedido INT, preco DECIMAL(10,2), qtd INT,"
             " total DECIMAL(12,2) AS (preco * qtd) STORED, nota INT INVISIBLE DEFAULT 7,"
             " FOREIGN KEY (pedido) REFERENCES `order` (id)) ENGINE=InnoDB",
             "CREATE TABLE `order` (id INT PRIMARY KEY, `preço` VARCHAR(40) COMMENT 'nome; ou razão') ENGINE=InnoDB",
             "CREATE TABLE auditoria (n INT)",
             "INSERT INTO `order` VALUES (1, 'Zé'), (2, 'Ana')",
             "INSERT INTO itens (pedido, preco, qtd) VALUES (1, 2.5, 4), (2, 10, 1)",
             "DELETE FROM itens WHERE id = 2",  // the counter stays at 3
             "CREATE VIEW z_total AS SELECT pedido, SUM(total) AS soma FROM itens GROUP BY pedido",
             "CREATE VIEW `a``relatório` AS SELECT o.`preço`, t.soma FROM `order` o JOIN z_total t ON t.pedido = "
             "o.id",
             "CREATE DEFINER = 'outro'@'%' TRIGGER itens_ai AFTER INSERT ON itens FOR EACH ROW"
             " BEGIN INSERT INTO auditoria VALUES (NEW.id); UPDATE `order` SET `preço` = 'mudou'; END",
             "CREATE DEFINER = 'outro'@'%' PROCEDURE limpa(IN x INT) BEGIN DELETE FROM auditoria WHERE n < x; END",
             "CREATE DEFINER = 'outro'@'%' FUNCTION dobro(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
             "CREATE EVENT ev_limpa ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DO CALL limpa(0)",
         })
      c->ExecSQL(sql);
    // The account name is built from the last 12 characters of src_, so src_ must be at least 12
    // long; with a shorter name the position wraps and substr throws.
    user_ = "t_" + src_.substr(src_.size() - 12);
    Exec("DROP USER IF EXISTS '" + user_ + "'@'%'");
    Exec("CREATE USER '" + user_ + "'@'%' IDENTIFIED BY 'pw'");
    // A grant on a database that does not exist yet is accepted and includes CREATE, so the
    // account can make dst_ itself; it holds no global privilege and nothing on the source.
    Exec("GRANT ALL ON `" + dst_ + "`.* TO '" + user_ + "'@'%'");
  }
  void TearDown() override {
    Exec("DROP USER IF EXISTS '" + user_ + "'@'%'");
    RestoreTool::TearDown();
  }

  // Runs tarvix-restore as user_ with --create into dst_ on the test server; options go before the
  // quoted run folder, as --key does in the encrypted test.
  Result CreateAs(const std::string& folder, const std::string& options = "") {
    return RunCommand(std::string(TARVIX_RESTORE_PATH) + " --host " + testing_support::TestHost() + " --port " +
                      std::to_string(testing_support::TestPort()) + " --user " + user_ + " --password pw --database " +
                      dst_ + " --create " + options + " " + Quote(folder));
  }

  // What the server shows of every object, DEFINER clauses and creation times left out.
  static std::string Shown(const std::string& database) {
    // Connecting to the database passed in makes DATABASE() in the queries below name it, so the
    // same text is built for source and target and compared as one string.
    auto c = testing_support::MakeConnection(false, database);
    c->Open();
    std::string all;
    // Reads only the first row, which is the single row each SHOW CREATE returns, and appends the
    // listed columns, each followed by a newline.
    auto show = [&](const std::string& sql, std::initializer_list<size_t> columns) {
      db::TMyQuery q(c.get());
      q.SetSQL(sql);
      q.Open();
      for (size_t i : columns) all += q.Fields(i).AsString() + "\n";
    };
    auto names = [&](const std::string& sql) {
      db::TMyQuery q(c.get());
      q.SetSQL(sql);
      q.Open();
      std::vector<std::string> list;
      for (; !q.Eof(); q.Next()) list.push_back(q.Fields(0).AsString());
      return list;
    };
    show(
        "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
        "WHERE SCHEMA_NAME = DATABASE()",
        {0, 1});
    // TABLES also lists views, and SHOW CREATE TABLE on a view gives its CREATE VIEW, so both
    // views are compared here. Name order keeps both databases' texts in step.
    for (const std::string& t : names("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                                      " ORDER BY TABLE_NAME"))
      show("SHOW CREATE TABLE " + restore::QuoteName(t), {1});
    show("SHOW CREATE TRIGGER itens_ai", {1, 2, 3, 4});
    show("SHOW CREATE PROCEDURE limpa", {1, 2, 3, 4});
    show("SHOW CREATE FUNCTION dobro", {1, 2, 3, 4});
    show("SHOW CREATE EVENT ev_limpa", {1, 2, 3, 4, 5});
    // The restore rewrites definers to the restoring account. Both `outro`@`%` in the source and
    // that account in the target become DEFINER=? before the compare.
    return std::regex_replace(all, std::regex("DEFINER=`[^`]*`@`[^`]*`"), "DEFINER=?");
  }

  // Runs on a connection with no database given, so its queries name their schema in full. It
  // returns QueryValue's text, which is why counts are compared as strings such as "0".
  static std::string Value(const std::string& sql) {
    auto c = testing_support::MakeConnection(false);
    c->Open();
    return restore::QueryValue(*c, sql);
  }

  std::string user_;
};

// Covers the whole path in one run: a dump of the source, then a restore by the restricted account
// into a database that does not yet exist, checked object by object and row by row.
TEST_F(StructureRestore, the_run_alone_rebuilds_the_database_for_an_account_without_super) {
  const std::string folder = Dump();
  const Result r = CreateAs(folder);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("database created"), std::string::npos) << r.output;
  // Only limpa's rewrite line is looked for, though the trigger and the function carry the same
  // foreign definer.
  EXPECT_NE(r.output.find("definer rewritten to the restoring account: procedure limpa (DEFINER `outro`@`%`)"),
            std::string::npos)
      << r.output;
  // SHOW CREATE TABLE shows itens with AUTO_INCREMENT=3 after the DELETE in SetUp, so this
  // comparison also holds the restored counter to the source's.
  EXPECT_EQ(Shown(dst_), Shown(src_));
  for (const char* t : {"itens", "order", "auditoria"}) EXPECT_EQ(Image(dst_, t), Image(src_, t)) << t;
  // The trigger came after the rows: it did not fire on them.
  EXPECT_EQ(Image(dst_, "auditoria"), "");
  // The event is back in its recorded state.
  EXPECT_EQ(Value("SELECT STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '" + dst_ + "'"), "ENABLED");
}

// Each case spoils one structure file in its own copy of a good dump, so one case's edit never
// reaches the next. Every case must end with status 1, its message, and no target database at all.
TEST_F(StructureRestore, a_structure_file_not_as_the_backup_wrote_it_is_refused_before_anything_is_made) {
  const std::string whole = Dump();
  // Replaces the first occurrence of from by to in estrutura/file. ASSERT_NE works here because
  // the lambda returns void, and it leaves only the lambda when from is absent.
  const auto rewrite = [](const std::string& folder, const std::string& file, const std::string& from,
                          const std::string& to, bool updateSha) {
    const std::string path = folder + "/estrutura/" + file;
    std::string text = ReadFile(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Without the manifest update, the file's size and SHA-256 no longer match, as in the first
    // case. With the update the file passes the hash check, so the refusal must come from reading
    // its statements.
    if (!updateSha) return;
    runfiles::Manifest m = runfiles::ReadManifest(folder);
    runfiles::StructureManifest structure = runfiles::ParseStructure(m.structureJson, "manifest");
    for (runfiles::StructureFile& f : structure.files)
      if (f.file == "estrutura/" + file) f = {f.file, text.size(), runfiles::Sha256OfFile(path)};
    m.structureJson = runfiles::SerializeStructure(structure);
    runfiles::WriteManifest(folder, m);
  };
  const struct {
    const char* what;
    const char* file;
    const char* from;
    const char* to;
    bool updateSha;
    const char* said;
  } cases[] = {
      {"a changed byte", "rotinas.sql", "x * 2", "x * 3", false, "differs from the one the backup wrote"},
      {"a statement added", "tabelas.sql", "CREATE TABLE `auditoria`",
       "DROP DATABASE mysql;\r\nCREATE TABLE `auditoria`", true,
       "line 9: \"DROP DATABASE mysql\": not a CREATE statement"},
      {"another database", "visoes.sql", "VIEW `z_total`", "VIEW `mysql`.`z_total`", true,
       "a name of another database"},
      {"an object the run does not list", "rotinas.sql", "PROCEDURE `limpa`", "PROCEDURE `outra`", true,
       "the run lists no procedure outra"},
  };
  for (const auto& c : cases) {
    const std::string folder =
        SpoiltCopy(whole, [&](const std::string& f) { rewrite(f, c.file, c.from, c.to, c.updateSha); });
    const Result r = CreateAs(folder);
    EXPECT_EQ(r.status, 1) << c.what << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << c.what << r.output;
    // SetUp dropped the target, so a count of 0 shows that the refusal came before the database
    // was made.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + dst_ + "'"), "0")
        << c.what;
  }
}

// Here the target exists before the restore, with auditoria shaped differently (BIGINT n and an
// extra column). The run must still finish, warn about that table and fill the others.
TEST_F(StructureRestore, a_table_that_exists_with_other_columns_is_named_and_its_rows_go_in_when_they_fit) {
  const std::string folder = Dump();
  Exec("CREATE DATABASE `" + dst_ + "`");
  Exec("CREATE TABLE auditoria (n BIGINT, extra INT)", dst_);
  const Result r = CreateAs(folder);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("warning: table auditoria exists with other columns"), std::string::npos) << r.output;
  EXPECT_EQ(Image(dst_, "order"), Image(src_, "order"));
}

}  // namespace
}  // namespace restoretest

namespace restoretest {
namespace {

// Verifies as root against a dump whose source is gone, so the definitions can only come from the
// run's structure files. Then a copy with one structure file changed is refused by its hash.
TEST_F(StructureRestore, a_run_verifies_from_its_own_structure_and_not_when_a_structure_file_changed) {
  const std::string whole = Dump();
  const std::string verify = std::string(TARVIX_RESTORE_PATH) + " --host " + testing_support::TestHost() + " --port " +
                             std::to_string(testing_support::TestPort()) + " --password " +
                             testing_support::kRootPassword + " --verify ";
  Exec("DROP DATABASE `" + src_ + "`");  // no source to lean on
  const Result good = RunCommand(verify + Quote(whole));
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("definitions: the run's own structure"), std::string::npos) << good.output;
  EXPECT_NE(good.output.find("verification passed"), std::string::npos) << good.output;
  // A passing verification is written into the checked folder's manifest; the entry for itens
  // carries an ok verification afterwards.
  EXPECT_TRUE(runfiles::ReadManifest(whole).Find("itens")->verification->ok);

  // Appending a line changes the file's size and hash while the manifest stays as the dump wrote
  // it.
  const std::string spoilt = SpoiltCopy(whole, [](const std::string& folder) {
    std::ofstream(folder + "/estrutura/visoes.sql", std::ios::binary | std::ios::app) << "-- changed\r\n";
  });
  const Result changed = RunCommand(verify + Quote(spoilt));
  EXPECT_EQ(changed.status, 1) << changed.output;
  EXPECT_NE(changed.output.find("estrutura/visoes.sql: differs from the one the backup wrote"), std::string::npos)
      << changed.output;
}

}  // namespace
}  // namespace restoretest

namespace restoretest {
namespace {

// With binary logging on, an account without SUPER may not create a function unless the server
// trusts function creators: that object fails with the server's words and what to set, the rest
// is rebuilt.
TEST(StructureRestoreBinlog, a_function_refused_for_the_binary_log_says_what_the_server_needs) {
  // Everything here runs on the server with binary logging, set up through a root connection. It
  // makes a source with one two-row table and one function, a target name not yet used, and an
  // account with ALL on the target only.
  const std::string source = testing_support::PerTestDatabase("binst"), target = source + "_c";
  const std::string user = "b_" + source.substr(source.size() - 12);
  const std::string dir = testing_support::NewTempFolder("tarvix-structure-binlog");
  auto root = testing_support::MakeBinlogConnection(false);
  root->Open();
  for (const std::string& sql :
       {"DROP DATABASE IF EXISTS `" + source + "`", "DROP DATABASE IF EXISTS `" + target + "`",
        "CREATE DATABASE `" + source + "`", "CREATE TABLE `" + source + "`.t (a INT)",
        "INSERT INTO `" + source + "`.t VALUES (1), (2)",
        "CREATE FUNCTION `" + source + "`.dobro(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
        "DROP USER IF EXISTS '" + user + "'@'%'", "CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw'",
        "GRANT ALL ON `" + target + "`.* TO '" + user + "'@'%'"})
    root->ExecSQL(sql);
  const std::string server =
      " --host " + testing_support::BinlogHost() + " --port " + std::to_string(testing_support::BinlogPort());
  const Result dumped =
      RunCommand(std::string(TARVIX_DUMP_PATH) + server + " --password " + testing_support::kRootPassword +
                 " --database " + source + " --all --output-dir " + Quote(dir));
  ASSERT_EQ(dumped.status, 0) << dumped.output;
  std::string folder;
  // The dump writes into a fresh folder, and the directory found in it is taken as the run folder.
  for (const auto& f : fs::directory_iterator(dir))
    if (f.is_directory()) folder = f.path().string();
  const Result r = RunCommand(std::string(TARVIX_RESTORE_PATH) + server + " --user " + user +
                              " --password pw --create --database " + target + " " + Quote(folder));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("failed: function dobro: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("log_bin_trust_function_creators is 1"), std::string::npos) << r.output;
  // The failed function does not stop the table: t is still counted as restored.
  EXPECT_NE(r.output.find("tables restored: 1, refused: 0, failed: 0"), std::string::npos) << r.output;
  for (const std::string& sql : {"DROP DATABASE IF EXISTS `" + source + "`", "DROP DATABASE IF EXISTS `" + target + "`",
                                 "DROP USER IF EXISTS '" + user + "'@'%'"})
    root->ExecSQL(sql);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace restoretest

namespace restoretest {
namespace {

// An encrypted copy carries the structure files too: the copy alone rebuilds the database and
// proves itself, and a changed structure file in it is refused before anything is made.
TEST_F(StructureRestore, an_encrypted_copy_alone_rebuilds_and_verifies_the_database) {
  // A new key pair for this test: the dump seals its copy with the public half, and the restore
  // and verify read it through --key with the private half.
  const sealed::PrivateKey key = sealed::PrivateKey::Generate();
  std::ofstream(dir_ + "/dono.key", std::ios::binary) << sealed::PrivateKeyText(key);
  std::ofstream(dir_ + "/dono.key.pub", std::ios::binary) << sealed::PublicKeyText(key.Public());
  fs::create_directory(dir_ + "/pen");
  const std::string run = Dump("--copy-to " + Quote(dir_ + "/pen") + " --public-key " + Quote(dir_ + "/dono.key.pub"));
  const std::string copy = dir_ + "/pen/" + fs::path(run).filename().string();
  // In the copy the structure files exist only sealed, as .tvx, with no plain text beside them.
  ASSERT_TRUE(fs::exists(copy + "/estrutura/rotinas.sql.tvx"));
  EXPECT_FALSE(fs::exists(copy + "/estrutura/rotinas.sql"));
  const std::string withKey = "--key " + Quote(dir_ + "/dono.key");

  // Overwrites one byte at offset 200 in place. A stream opened for both reading and writing does
  // not truncate, so the file keeps its length and only its content changes.
  const std::string spoilt = SpoiltCopy(copy, [](const std::string& folder) {
    std::fstream s(folder + "/estrutura/tabelas.sql.tvx", std::ios::in | std::ios::out | std::ios::binary);
    s.seekp(200);
    s.put('#');
  });
  Result r = CreateAs(spoilt, withKey);
  EXPECT_EQ(r.status, 1) << r.output;
  // The sealed file's own check catches the change, and the count below shows the target was never
  // created.
  EXPECT_NE(r.output.find("tabelas.sql.tvx: changed, cut or extended"), std::string::npos) << r.output;
  EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + dst_ + "'"), "0");

  r = CreateAs(copy, withKey);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Shown(dst_), Shown(src_));
  for (const char* t : {"itens", "order", "auditoria"}) EXPECT_EQ(Image(dst_, t), Image(src_, t)) << t;

  Exec("DROP DATABASE `" + src_ + "`");  // the copy proves itself without its source
  r = RunCommand(std::string(TARVIX_RESTORE_PATH) + " --host " + testing_support::TestHost() + " --port " +
                 std::to_string(testing_support::TestPort()) + " --password " + testing_support::kRootPassword +
                 " --verify " + withKey + " " + Quote(copy));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("definitions: the run's own structure"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("verification passed"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace restoretest
