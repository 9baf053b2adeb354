// tarvix-restore as a user runs it, after tarvix-dump --all of a live database: round trips
// compared byte for byte, the refusals, a failing table put back, the scripts the fast path
// does not join, and the verification.
#include <gtest/gtest.h>

#include "tests/restore/RestoreToolFixture.h"

namespace {

using namespace restoretest;

// --- round trips

class RoundTrip : public RestoreTool, public testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, every_column_kind_byte_for_byte) {
  MakeShop();
  const std::string folder = Dump();
  CopySchema();
  const Result r = Restore(folder, GetParam());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("tables restored: 5, refused: 0, failed: 0, not replayed (problems): 0, views skipped: 1"),
            std::string::npos)
      << r.output;
  ExpectSameRows(Tables(src_));
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         testing::Values("--threads 2", "--direct --threads 3", "--threads 1 --one-row"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index == 0 ? "library" : i.index == 1 ? "direct" : "one_row");
                         });

// The rows of every column kind LOAD DATA takes (the shop's tables, and todos' kinds but BIT,
// GEOMETRY, a generated and a latin1 column) go through it, byte for byte; todos itself keeps its
// INSERTs.
class LoadData : public RestoreTool, public testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(LoadData, carries_every_kind_it_takes_byte_for_byte) {
  MakeShop();
  Exec(
      "CREATE TABLE todos_load (id INT PRIMARY KEY, i TINYINT, u BIGINT UNSIGNED, d DECIMAL(20,6), f FLOAT,"
      " g DOUBLE, y YEAR, dt DATE, tm TIME(6), dtm DATETIME(3), ts TIMESTAMP NULL, c CHAR(5), v VARCHAR(100),"
      " lv VARCHAR(400), vb VARCHAR(20) COLLATE utf8mb4_bin, e ENUM('a','ção'), s SET('x','y','z'), bi BINARY(4),"
      " vbi VARBINARY(300), tb TINYBLOB, bl LONGBLOB, tx TEXT, j JSON)",
      src_);
  Exec(
      "INSERT INTO todos_load SELECT id, i, u, d, f, g, y, dt, tm, dtm, ts, c, v, lv, vb, e, s, bi, vbi, tb, bl, tx, j"
      " FROM todos",
      src_);
  const std::string folder = Dump(GetParam().first);
  CopySchema();
  auto loads = [] {
    auto c = testing_support::MakeConnection(false);
    c->Open();
    return std::stoull(restore::QueryValue(*c,
                                           "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                           " WHERE VARIABLE_NAME = 'COM_LOAD'"));
  };
  const uint64_t before = loads();
  const Result r = Restore(folder, GetParam().second);
  EXPECT_EQ(r.status, 0) << r.output;
  // clientes, pedidos, itens pedido and todos_load at least (other tests may load as well); with
  // --hex-blob todos_load's utf8mb4_bin column is written in hexadecimal, which keeps its INSERTs.
  EXPECT_GE(loads() - before, std::string(GetParam().first).empty() ? 4u : 3u);
  ExpectSameRows(Tables(src_));
}

std::string LoadDataName(const testing::TestParamInfo<std::pair<const char*, const char*>>& i) {
  static const char* const kNames[] = {"library", "direct", "direct_hex_blob", "library_hex_blob"};
  return kNames[i.index];
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadData,
                         testing::Values(std::pair{"", "--threads 2"}, std::pair{"", "--direct --threads 2"},
                                         std::pair{"--hex-blob", "--direct --threads 1"},
                                         std::pair{"--hex-blob", "--threads 1"}),
                         LoadDataName);

// Scripts written with other options of tarvix-dump: multi-row statements, their own
// transaction batches, locks, key switches, comments and TRUNCATE lines go in as written, with
// the table's one transaction in place of theirs.
class OtherScripts : public RestoreTool, public testing::WithParamInterface<const char*> {};

TEST_P(OtherScripts, replayed_exactly) {
  MakeShop();
  const std::string folder = Dump(GetParam());
  CopySchema();
  const Result r = Restore(folder, "--threads 2");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectSameRows(Tables(src_));
}

INSTANTIATE_TEST_SUITE_P(Options, OtherScripts,
                         testing::Values("--ext-syntax --commit-batch-size 3",
                                         "--commit-batch-size 2 --add-lock --disable-keys --header --add-drop",
                                         "--quote-names --hex-blob --insert-type ignore", "--insert-type replace"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return "options" + std::to_string(i.index);
                         });

TEST_F(RestoreTool, single_scripts_without_backslash_escapes_and_of_a_view) {
  Exec("CREATE TABLE caminhos (id INT, p VARCHAR(40), b BLOB)", dst_);
  const std::string script = dir_ + "/caminhos.sql";
  std::ofstream(script, std::ios::binary)
      << "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
         "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\r\n"
         "INSERT INTO caminhos(id, p, b) VALUES (1,'C:\\dir\\','\\');\r\n"
         "INSERT INTO caminhos(id, p, b) VALUES (2,'d''agua;\r\nfria','"
      << std::string("\0\r\n\x1a", 4)
      << "');\r\n"
         "\r\n"
         "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n"
         "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n";
  const Result r = Restore(script, "--direct");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Image(dst_, "caminhos"),
            "1|433A5C6469725C|5C\n"
            "2|6427616775613B0D0A66726961|000D0A1A\n");

  // A view's script holds no rows: restored alone, it is counted as a view and left alone.
  Exec("CREATE VIEW caminhos_v AS SELECT id FROM caminhos", dst_);
  const std::string viewScript = dir_ + "/caminhos_v.sql";
  std::ofstream(viewScript, std::ios::binary)
      << "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
         "\r\n"
         "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n";
  const Result view = Restore(viewScript, "--direct");
  EXPECT_EQ(view.status, 0) << view.output;
  EXPECT_NE(view.output.find("views skipped: 1"), std::string::npos) << view.output;
}

// A compressed run holds, decompressed, exactly the plain run's scripts, and restores and
// verifies as the plain one does; so does a folder that mixes both kinds.
TEST_F(RestoreTool, compressed_run_is_the_plain_run_and_restores) {
  MakeShop();
  const std::string plain = Dump();
  const std::string packed = Dump("--compress");
  const runfiles::Manifest m = runfiles::ReadManifest(packed);
  ASSERT_EQ(m.tables.size(), 6u);
  for (const runfiles::ManifestTable& t : m.tables) {
    const std::string path = packed + "/" + t.file;
    ASSERT_EQ(t.file, runfiles::ReadManifest(plain).Find(t.name)->file + ".zst");
    EXPECT_EQ(t.sha256, runfiles::Sha256OfFile(path)) << t.file;
    EXPECT_EQ(t.bytes, fs::file_size(path)) << t.file;
    EXPECT_TRUE(ReadScript(path) == ReadFile(plain + "/" + t.file.substr(0, t.file.size() - 4)))
        << t.file << " differs";
  }
  CopySchema();
  Result r = Restore(packed, "--threads 2");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectSameRows(Tables(src_));
  r = Verify(packed);
  EXPECT_EQ(r.status, 0) << r.output;

  // One table's script plain again, as the manifest says.
  const std::string mixed = dir_ + "/mixed";
  fs::copy(packed, mixed);
  runfiles::Manifest changed = runfiles::ReadManifest(mixed);
  for (runfiles::ManifestTable& t : changed.tables)
    if (t.name == "pedidos") {
      fs::remove(mixed + "/" + t.file);
      t.file = "pedidos.sql";
      fs::copy_file(plain + "/pedidos.sql", mixed + "/pedidos.sql");
      t.sha256 = runfiles::Sha256OfFile(mixed + "/pedidos.sql");
      t.bytes = fs::file_size(mixed + "/pedidos.sql");
    }
  runfiles::WriteManifest(mixed, changed);
  r = Restore(mixed, "--truncate");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectSameRows(Tables(src_));
}

// A compressed script that cannot be read whole is refused by name, and nothing of its table
// stays, even where the manifest agrees with the damaged file.
TEST_F(RestoreTool, damaged_compressed_script_is_refused_and_its_table_left_empty) {
  MakeShop();
  const std::string packed = Dump("--compress");
  CopySchema();
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut short" : "a byte changed");
    const std::string folder = dir_ + "/spoilt";
    fs::remove_all(folder);
    fs::copy(packed, folder);
    const std::string script = folder + "/pedidos.sql.zst";
    std::string bytes = ReadFile(script);
    if (cut)
      bytes.resize(bytes.size() - 10);
    else
      bytes[bytes.size() / 2] ^= 0x20;
    std::ofstream(script, std::ios::binary | std::ios::trunc) << bytes;
    runfiles::Manifest m = runfiles::ReadManifest(folder);
    for (runfiles::ManifestTable& t : m.tables)
      if (t.name == "pedidos") {
        t.sha256 = runfiles::Sha256OfFile(script);
        t.bytes = bytes.size();
      }
    runfiles::WriteManifest(folder, m);
    const Result r = Restore(folder, "--truncate");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("pedidos.sql.zst\" is not a whole compressed script"), std::string::npos) << r.output;
    EXPECT_EQ(Count(dst_, "pedidos"), 0);
    ExpectSameRows({"clientes", "todos"});
  }
}

// --- refusals: nothing is replayed

TEST_F(RestoreTool, changed_missing_or_incomplete_folders_are_refused) {
  MakeShop();
  const std::string whole = Dump();
  CopySchema();
  struct Spoil {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* message;
  };
  const Spoil cases[] = {
      {"changed script", [](const std::string& f) { std::ofstream(f + "/clientes.sql", std::ios::app) << "--\r\n"; },
       "clientes.sql: the script differs"},
      {"missing script", [](const std::string& f) { fs::remove(f + "/pedidos.sql"); },
       "pedidos.sql: the script is missing"},
      {"incomplete script", [](const std::string& f) { std::ofstream(f + "/velha.sql.incompleto") << "x"; },
       "velha.sql.incompleto: an incomplete script"},
      {"incomplete compressed script",
       [](const std::string& f) { std::ofstream(f + "/velha.sql.zst.incompleto") << "x"; },
       "velha.sql.zst.incompleto: an incomplete script"},
      {"incomplete run",
       [](const std::string& f) {
         runfiles::Manifest m = runfiles::ReadManifest(f);
         m.status = runfiles::RunStatus::Incomplete;
         runfiles::WriteManifest(f, m);
       },
       "manifesto.json: the run did not end whole"},
      {"no manifest", [](const std::string& f) { fs::remove(f + "/manifesto.json"); }, "manifesto.json: no manifest"},
      {"torn manifest", [](const std::string& f) { fs::resize_file(f + "/manifesto.json", 100); },
       "manifesto.json: not a valid manifest"},
  };
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = SpoiltCopy(whole, c.spoil);
    const Result r = Restore(folder);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    for (const std::string& t : Tables(dst_)) EXPECT_EQ(Count(dst_, t), 0) << t;
  }
}

TEST_F(RestoreTool, force_replays_the_whole_scripts_and_reports_the_rest) {
  MakeShop();
  const std::string folder = Dump();
  CopySchema();
  std::ofstream(folder + "/clientes.sql", std::ios::app) << "--\r\n";
  const Result r = Restore(folder, "--force");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("clientes.sql: the script differs"), std::string::npos) << r.output;
  EXPECT_EQ(Count(dst_, "clientes"), 0);
  ExpectSameRows({"pedidos", "todos", "itens pedido"});
}

TEST_F(RestoreTool, a_table_with_rows_is_left_untouched_unless_truncate) {
  MakeShop();
  const std::string folder = Dump();
  CopySchema();
  Exec("INSERT INTO `itens pedido` VALUES (99, NULL)", dst_);
  Result r = Restore(folder);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("refused: itens pedido: the table already holds rows"), std::string::npos) << r.output;
  EXPECT_EQ(Image(dst_, "itens pedido"), "63|-\n");
  ExpectSameRows({"clientes", "pedidos", "todos"});

  r = Restore(folder, "--truncate");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectSameRows(Tables(src_));
}

TEST_F(RestoreTool, bad_usage_exits_2) {
  for (const std::string& args :
       {std::string("--database x"), std::string("/tmp"), std::string("--bogus --database x /tmp"),
        std::string("--threads 0 --database x /tmp"), std::string("--ini /nonexistent/Admin.ini /tmp")}) {
    const Result r = RunCommand(std::string(TARVIX_RESTORE_PATH) + " " + args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.output;
    EXPECT_NE(r.output.find("tarvix-restore: "), std::string::npos) << r.output;
  }
}

TEST_F(RestoreTool, ini_gives_server_port_database_and_mode) {
  MakeShop();
  const std::string folder = Dump();
  CopySchema();
  const std::string ini = WriteIni("DIRECT=S\r\n");
  const Result r = RunCommand(std::string(TARVIX_RESTORE_PATH) + " --ini " + ini + " " + folder);
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectSameRows(Tables(src_));
}

// Every connection of the restore and of the verification keeps the TLS settings: a server whose
// certificate another CA signed is refused before anything is replayed, from the command line and
// from Admin.ini alike.
TEST_F(RestoreTool, a_server_another_ca_vouches_for_is_refused_on_every_path) {
  const char* other = std::getenv("TARVIX_TEST_SSL_OTHER_CA");
  ASSERT_NE(other, nullptr) << "TARVIX_TEST_SSL_OTHER_CA is not set: run the tests through scripts/test";
  MakeShop();
  const std::string folder = Dump();
  CopySchema();
  const std::string ini = WriteIni("SSLCA=" + std::string(other) + "\r\n");
  const std::string restore = std::string(TARVIX_RESTORE_PATH) + " ";
  for (const std::string& command :
       {restore + Server() + " --database " + dst_ + " --ssl-ca " + Quote(other) + " " + folder,
        restore + Server() + " --direct --database " + dst_ + " --ssl-ca " + Quote(other) + " " + folder,
        restore + Server() + " --verify --database " + src_ + " --ssl-ca " + Quote(other) + " " + folder,
        restore + "--ini " + Quote(ini) + " --password " + testing_support::kRootPassword + " " + folder,
        restore + "--ini " + Quote(ini) + " --direct --verify --database " + src_ + " --password " +
            testing_support::kRootPassword + " " + folder}) {
    const Result r = RunCommand(command);
    EXPECT_EQ(r.status, 1) << command << "\n" << r.output;
    EXPECT_NE(r.output.find("certificate"), std::string::npos) << command << "\n" << r.output;
  }
  EXPECT_EQ(Count(dst_, "clientes"), 0);
}

// --- failures put the table back

TEST_F(RestoreTool, a_failing_table_is_left_as_it_was_and_the_others_go_on) {
  MakeShop();
  // Its own COMMIT lines must not commit half the rows.
  const std::string folder = Dump("--commit-batch-size 2");
  // In the copy, a unique key the rows break near their end, on both kinds of engine; and a
  // NOT NULL column that one line fills with NULL, an error alone and a silent default when
  // joined with others.
  CopySchema({{"clientes",
               "CREATE TABLE clientes (id INT PRIMARY KEY, nome VARCHAR(60) NOT NULL,"
               " UNIQUE KEY (nome(9))) ENGINE=MyISAM"},
              {"pedidos", "CREATE TABLE pedidos (id INT PRIMARY KEY, cliente INT, obs TEXT, UNIQUE KEY (obs(200)))"},
              {"itens pedido", "CREATE TABLE `itens pedido` (id INT, `data venda` DATE NOT NULL)"}});
  // "cliente 10" breaks the key after nine rows went in for good; the row there before goes
  // with --truncate.
  Exec("INSERT INTO clientes VALUES (9999, 'x')", dst_);
  Result r = Restore(folder, "--threads 2 --truncate");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("failed: pedidos: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("failed: itens pedido: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("failed: clientes: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("emptied (--truncate) and is left empty"), std::string::npos) << r.output;
  EXPECT_EQ(Count(dst_, "pedidos"), 0);
  EXPECT_EQ(Count(dst_, "itens pedido"), 0);
  EXPECT_EQ(Count(dst_, "clientes"), 0);
  ExpectSameRows({"todos"});
}

// A duplicate key: the server's bulk load of an empty table (a table without statistics
// recalculated while it loads) and the joined statements of the default both find it, and the
// line-by-line pass after them names the row.
class DuplicateKey : public RestoreTool, public testing::WithParamInterface<const char*> {};

TEST_P(DuplicateKey, is_named_by_its_line_and_the_table_left_empty) {
  MakeShop();
  const std::string folder = Dump();
  // "cliente 10" (line 12: two head lines, then one line per row) repeats the key of "cliente 1".
  CopySchema({{"clientes", std::string("CREATE TABLE clientes (id INT PRIMARY KEY, nome VARCHAR(60) NOT NULL,"
                                       " UNIQUE KEY (nome(9))) ENGINE=InnoDB ") +
                               GetParam()}});
  const Result r = Restore(folder, "--threads 2");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("clientes.sql\", line 12: \"INSERT INTO clientes(id, nome) VALUES (10,'cliente 10');\" "
                          "failed: Duplicate entry 'cliente 1' for key 'nome'. The table is left as it was, empty."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(Count(dst_, "clientes"), 0);
  // Foreign-key checks are off while the rows go in, so the orders need no customers.
  ExpectSameRows({"todos", "pedidos", "itens pedido", "vazia"});
}

INSTANTIATE_TEST_SUITE_P(Loads, DuplicateKey, testing::Values("STATS_AUTO_RECALC=0", ""),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index == 0 ? "bulk" : "joined");
                         });

// A row LOAD DATA skips where its INSERT fails (a CHECK constraint): the table is replayed line
// by line, the line named and the table left as it was.
TEST_F(RestoreTool, a_row_load_data_skips_is_named_by_its_line) {
  MakeShop();
  const std::string folder = Dump();
  CopySchema({{"clientes",
               "CREATE TABLE clientes (id INT PRIMARY KEY, nome VARCHAR(60) NOT NULL,"
               " CONSTRAINT dez CHECK (id <> 10))"}});
  for (const char* mode : {"--threads 2", "--direct --threads 2"}) {
    SCOPED_TRACE(mode);
    const Result r = Restore(folder, std::string(mode) + " --truncate");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("clientes.sql\", line 12: \"INSERT INTO clientes(id, nome) VALUES (10,'cliente 10');\" "
                            "failed: CONSTRAINT `dez` failed for"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(Count(dst_, "clientes"), 0);
    ExpectSameRows({"todos", "pedidos", "itens pedido"});
  }
}

// --- verification

TEST_F(RestoreTool, verification_passes_and_is_recorded) {
  MakeShop();
  const std::string folder = Dump();
  // A leftover of a killed verification goes; a user's database that only begins alike stays,
  // and so does one of the shape without the marker of a verification.
  const std::string leftover = "tarvix_verificar_20200101000000_1_0badcafe";
  const std::string unmarked = "tarvix_verificar_20200101000000_2_0badcafe";
  for (const std::string& name : {leftover, unmarked, std::string("tarvix_verificar_orphan")}) {
    Exec("DROP DATABASE IF EXISTS " + name);
    Exec("CREATE DATABASE " + name);
    Exec("CREATE TABLE " + name + ".t (a INT)");
  }
  Exec("CREATE TABLE " + leftover + "." + restore::kScratchMarkerTable + " (token CHAR(32))");
  const Result r = Verify(folder);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("verification passed"), std::string::npos) << r.output;
  const runfiles::Manifest m = runfiles::ReadManifest(folder);
  for (const runfiles::ManifestTable& t : m.tables) {
    if (t.kind == runfiles::ObjectKind::View) {
      EXPECT_FALSE(t.verification) << t.name;
      continue;
    }
    ASSERT_TRUE(t.verification) << t.name;
    EXPECT_TRUE(t.verification->ok) << t.name << ": " << t.verification->detail;
    EXPECT_EQ(t.verification->rowDigest, t.rowDigest) << t.name;
  }
  EXPECT_FALSE(SchemaExists(leftover));
  EXPECT_TRUE(SchemaExists(unmarked));
  EXPECT_TRUE(SchemaExists("tarvix_verificar_orphan"));
  Exec("DROP DATABASE " + unmarked);
  Exec("DROP DATABASE tarvix_verificar_orphan");
}

TEST_F(RestoreTool, verification_catches_values_that_change_on_replay) {
  MakeShop();
  const std::string folder = Dump();
  // The definition the scratch tables are made from narrows after the backup: the replay cuts
  // the names without an error, as a silently changed restore would.
  auto c = testing_support::MakeConnection(false, src_);
  c->Open();
  c->ExecSQL("SET SESSION sql_mode = ''");
  c->ExecSQL("ALTER TABLE clientes MODIFY nome VARCHAR(8) NOT NULL");
  const Result r = Verify(folder);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("clientes: values: the row digest of the backup is"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("pedidos: ok"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("verification FAILED"), std::string::npos) << r.output;
  const runfiles::Manifest m = runfiles::ReadManifest(folder);
  EXPECT_FALSE(m.Find("clientes")->verification->ok);
  EXPECT_TRUE(m.Find("pedidos")->verification->ok);
}

TEST_F(RestoreTool, stopped_verification_drops_its_scratch_database) {
  if (const std::string why = testing_support::StoppableProgram::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Exec("CREATE TABLE grande (id INT PRIMARY KEY, t VARCHAR(100))", src_);
  Exec("INSERT INTO grande SELECT seq, REPEAT('x', 90) FROM seq_1_to_400000", src_);
  const std::string folder = Dump();
  testing_support::StoppableProgram tool({TARVIX_RESTORE_PATH, "--host", testing_support::TestHost(), "--port",
                                          std::to_string(testing_support::TestPort()), "--password",
                                          testing_support::kRootPassword, "--verify", "--database", src_, "--threads",
                                          "1", folder});
  std::string text, scratch;
  for (std::string line; tool.ReadLine(line);) {
    text += line + "\n";
    const std::string step = "replaying the folder into ";
    if (scratch.empty() && line.rfind(step, 0) == 0) {
      scratch = line.substr(step.size());
      tool.RequestStop();
    }
  }
  const int status = tool.Wait();
  ASSERT_FALSE(scratch.empty()) << text;
  EXPECT_EQ(status, 1) << text;
  EXPECT_FALSE(SchemaExists(scratch)) << text;
  // The manifest carries no verification of a stopped run.
  EXPECT_FALSE(runfiles::ReadManifest(folder).Find("grande")->verification);
}

}  // namespace
