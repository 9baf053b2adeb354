// The script of one table: layout, statements, options, progress and failures.
#include <cstring>
#include <functional>
#include <set>

#include "access/MySQLError.h"
#include "dump/Stream.h"
#include "tests/dump/DumpFixture.h"

using namespace dumptest;
using dump::TMyDumpObject;

namespace {

// Fixture whose CreateTables gives each test the same tables: awkward names for quoting, an empty
// table, a view, tables of 100 and 7 rows for progress and batching, and generated and invisible
// columns; each test runs once per parameter value.
class Script : public DumpTest {
 protected:
  // Statements run in this order, so cidades exists before cidades_view selects from it; the 100-
  // and 7-row tables are filled from the server's seq_1_to_N sequences.
  void CreateTables() override {
    for (const char* sql : {
             "CREATE TABLE cidades (Codigo INT, Nome VARCHAR(40))",
             "INSERT INTO cidades VALUES (1,'Lages'),(2,'Blumenau'),(3,'Joinville')",
             "CREATE TABLE produto (id INT, nome VARCHAR(60), obs TEXT, foto BLOB, preco DECIMAL(10,2), cadastro "
             "DATETIME)",
             "INSERT INTO produto VALUES (7, 'd\\'agua\\nfria', NULL, 0x00410D, 12.50, '2023-04-08 12:04:23')",
             "CREATE TABLE vazia (id INT)",
             "CREATE VIEW cidades_view AS SELECT Nome FROM cidades",
             "CREATE TABLE `itens pedido` (Codigo INT, `data venda` DATE, `desc` VARCHAR(5))",
             "INSERT INTO `itens pedido` VALUES (1, '2023-01-02', 'x')",
             "CREATE TABLE `a``b` (id INT)",
             "INSERT INTO `a``b` VALUES (1)",
             "CREATE TABLE `9lives` (id INT)",
             "INSERT INTO `9lives` VALUES (9)",
             "CREATE TABLE `ação` (id INT)",
             "INSERT INTO `ação` VALUES (5)",
             "CREATE TABLE `x.y` (id INT)",
             "INSERT INTO `x.y` VALUES (42)",
             "CREATE TABLE cem (id INT)",
             "INSERT INTO cem SELECT seq FROM seq_1_to_100",
             "CREATE TABLE sete (id INT)",
             "INSERT INTO sete SELECT seq FROM seq_1_to_7",
             "CREATE TABLE gerada (id INT, dobro INT AS (id * 2) VIRTUAL, guardada INT AS (id + 1) PERSISTENT, "
             "oculta INT INVISIBLE DEFAULT 4)",
             "INSERT INTO gerada (id, oculta) VALUES (1, 10)",
         })
      Setup(sql);
  }
  std::string DatabasePrefix() const override { return "dump"; }
};

// One row per statement, each line ending in CR LF, and a blank line between the rows and the
// epilogue.
TEST_P(Script, worked_example_cidades_byte_for_byte_with_progress) {
  EXPECT_EQ(Dump("cidades"), std::string(kPrologue) +
                                 "INSERT INTO cidades(Codigo, Nome) VALUES (1,'Lages');\r\n"
                                 "INSERT INTO cidades(Codigo, Nome) VALUES (2,'Blumenau');\r\n"
                                 "INSERT INTO cidades(Codigo, Nome) VALUES (3,'Joinville');\r\n"
                                 "\r\n" +
                                 kEpilogue);
  // Fields are name, table index, table count and percent: two calls at 0 before any row, then one
  // per row (33, 66, 99 for three rows), and only the closing call reports 100.
  const std::vector<ProgressCall> expected = {{"cidades", 0, 1, 0},  {"cidades", 0, 1, 0},  {"cidades", 0, 1, 33},
                                              {"cidades", 0, 1, 66}, {"cidades", 0, 1, 99}, {"cidades", 0, 1, 100}};
  EXPECT_EQ(progress_, expected);
}

// The quote and newline go out as backslash escapes, the blob bytes 00 41 0D as '\0A\r', and
// DECIMAL keeps its scale as 12.50.
TEST_P(Script, worked_example_produto_and_its_hex_form) {
  const std::string line =
      "INSERT INTO produto(id, nome, obs, foto, preco, cadastro) VALUES "
      "(7,'d\\'agua\\nfria',NULL,'\\0A\\r',12.50,'2023-04-08 12:04:23');\r\n";
  EXPECT_EQ(Dump("produto"), std::string(kPrologue) + line + "\r\n" + kEpilogue);
  // Options stay set on dump_ for the rest of the test; HexBlob changes only the blob literal, so
  // the neighbouring NULL and 12.50 are unchanged.
  dump_.Options().SetHexBlob(true);
  const std::string hex = Dump("produto");
  EXPECT_NE(hex.find("NULL,0x00410D,12.50"), std::string::npos) << hex;
}

// Neither an empty table nor a view adds rows; the empty table still reports its three progress
// calls, while the view reports none.
TEST_P(Script, empty_table_and_view_give_the_server_variable_lines_only) {
  EXPECT_EQ(Dump("vazia"), std::string(kPrologue) + kEpilogue);
  EXPECT_EQ(progress_, (std::vector<ProgressCall>{{"vazia", 0, 1, 0}, {"vazia", 0, 1, 0}, {"vazia", 0, 1, 100}}));
  EXPECT_EQ(Dump("cidades_view"), std::string(kPrologue) + kEpilogue);
  // progress_ holds only the latest Dump's calls, since it held vazia's calls a line earlier.
  EXPECT_TRUE(progress_.empty());

  // Views the caller already knows (a run's catalogue) are taken at its word, not asked again.
  const std::set<std::u16string> views{u"cidades"};
  // dump_ keeps only the pointer, so it is cleared before views, a local that dump_ outlives, goes
  // out of scope.
  dump_.SetKnownViews(&views);
  EXPECT_EQ(Dump("cidades"), std::string(kPrologue) + kEpilogue);
  EXPECT_NE(Dump("cidades_view"), std::string(kPrologue) + kEpilogue) << "not a view by the caller's word";
  dump_.SetKnownViews(nullptr);
}

// Backquotes are added for a space, a backquote (doubled), a leading digit, non-ASCII letters and
// a dot, whether the input names were quoted or not; a database-qualified name stays bare.
TEST_P(Script, names_are_quoted_where_needed_everywhere) {
  struct Case {
    const char* tables;
    const char* name;     // as the statements write it
    const char* columns;  // the column list
  } cases[] = {
      {"itens pedido", "`itens pedido`", "Codigo, `data venda`, `desc`"},
      {"`itens pedido`", "`itens pedido`", "Codigo, `data venda`, `desc`"},
      {"`a``b`", "`a``b`", "id"},
      {"9lives", "`9lives`", "id"},
      {"ação", "`ação`", "id"},
      {"`x.y`", "`x.y`", "id"},
      {"DB.cidades", "DB.cidades", "Codigo, Nome"},
      {"`DB`.`cidades`", "DB.cidades", "Codigo, Nome"},
  };
  // Puts the fixture's database name in place of each DB in a case's strings.
  auto withDb = [&](std::string s) {
    for (size_t at; (at = s.find("DB")) != std::string::npos;) s.replace(at, 2, database_);
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables);
    const std::string script = Dump(withDb(c.tables));
    EXPECT_NE(script.find("INSERT INTO " + withDb(c.name) + "(" + c.columns + ") VALUES ("), std::string::npos)
        << script;
    // ASSERT ends the test here, before front() is read on an empty vector.
    ASSERT_FALSE(progress_.empty());
    // The progress name has the same quoted form as the INSERT statements.
    EXPECT_EQ(progress_.front().name, withDb(c.name));
  }
  // With QuoteNames every table and column name is backquoted, even plain ones.
  dump_.Options().SetQuoteNames(true);
  EXPECT_NE(Dump("cidades").find("INSERT INTO `cidades`(`Codigo`, `Nome`) VALUES (1,'Lages');"), std::string::npos);
}

// 103 calls are two at 0, one per row and the closing 100, so index 2 + n - 1 is row n; row 53
// reporting 52 pins the exact rounding of the percentage.
TEST_P(Script, percent_rounds_like_extended_precision) {
  Dump("cem");
  ASSERT_EQ(progress_.size(), 103u);
  EXPECT_EQ(progress_[2 + 28].percent, 29);  // row 29
  EXPECT_EQ(progress_[2 + 52].percent, 52);  // row 53
  EXPECT_EQ(progress_[2 + 99].percent, 99);  // the last row
  EXPECT_EQ(progress_.back().percent, 100);
}

// Each case is rebuilt into a shape: B for BEGIN, C plus a space for COMMIT, and the row's id,
// taken from the character after "VALUES (", with a space between rows of one batch; seven rows in
// batches of 3 give 3, 3 and 1.
TEST_P(Script, transaction_batches_in_one_row_mode) {
  for (const auto& [size, expected] : std::vector<std::pair<int, std::string>>{
           {3, "B1 2 3C B4 5 6C B7C "}, {1, "B1C B2C B3C B4C B5C B6C B7C "}, {7, "B1 2 3 4 5 6 7C "}}) {
    dump_.Options().SetCommitBatchSize(size);
    std::string shape;
    // getline splits at LF, so each compared line keeps the CR of its CR LF.
    std::istringstream lines(Dump("sete"));
    for (std::string line; std::getline(lines, line);) {
      if (line == "BEGIN;\r")
        shape += "B";
      else if (line == "COMMIT;\r")
        shape += "C ";
      else if (line.rfind("INSERT", 0) == 0)
        shape += (shape.empty() || shape.back() == 'B' ? "" : " ") + line.substr(line.find("VALUES (") + 8, 1);
    }
    EXPECT_EQ(shape, expected) << "batch size " << size;
  }
}

// In extended mode one head line is followed by rows on lines of their own, each starting with a
// space and joined by commas.
TEST_P(Script, extended_mode_closes_statements_by_running_size) {
  dump_.Options().SetUseExtSyntax(true);
  EXPECT_EQ(Dump("cidades"), std::string(kPrologue) +
                                 "INSERT INTO cidades(Codigo, Nome) VALUES\r\n"
                                 " (1,'Lages'),\r\n (2,'Blumenau'),\r\n (3,'Joinville');\r\n\r\n" +
                                 kEpilogue);
  // Rows of 3,000 bytes under a head of 40 characters: four rows per statement.
  Exec("CREATE TABLE IF NOT EXISTS largas (v VARCHAR(3000)) CHARACTER SET latin1");
  // Keeps the row count at nine even when the table already exists with rows.
  Exec("TRUNCATE TABLE largas");
  Exec("INSERT INTO largas SELECT REPEAT('x', 2995) FROM seq_1_to_9");
  // Batch size 1 puts a BEGIN before every statement, which lets the loop below count statements
  // by that pair of lines.
  dump_.Options().SetCommitBatchSize(1);
  const std::string script = Dump("largas");
  const std::string head = "INSERT INTO largas(v) VALUES";
  // The head is 28 characters; each row is " (" plus two quotes, 2,995 bytes and ")", 3,000 in
  // all.
  ASSERT_EQ(head.size() + 12, 40u);  // the spaces of " (", "'" x2 and ")" make 3,000 per row
  size_t statements = 0, pos = 0;
  while ((pos = script.find("BEGIN;\r\n" + head + "\r\n", pos)) != std::string::npos) ++statements, ++pos;
  EXPECT_EQ(statements, 3u);  // 4 + 4 + 1 rows
  // The last statement, of one row, is closed right before its COMMIT.
  EXPECT_NE(script.find("');\r\nCOMMIT;\r\n"), std::string::npos);
}

// Each case builds a fresh TMyDump, so options set by one case never reach the next; only the
// prologue and the expected start of the body are compared.
TEST_P(Script, options_add_their_lines) {
  struct Case {
    const char* name;
    std::function<void(dump::TMyDump&)> set;
    const char* table;
    std::string expectedBody;  // between prologue and epilogue
  } cases[] = {
      {"add drop on empty table", [](dump::TMyDump& d) { d.Options().SetAddDrop(true); }, "vazia",
       "TRUNCATE TABLE vazia;\r\n\r\n"},
      {"lock and keys",
       [](dump::TMyDump& d) {
         d.Options().SetAddLock(true);
         d.Options().SetDisableKeys(true);
       },
       "sete", "LOCK TABLES sete WRITE;\r\n/*!40000 ALTER TABLE sete DISABLE KEYS */;\r\n" /* rows */},
      {"delayed ignore without lock",
       [](dump::TMyDump& d) {
         d.Options().SetAddLock(true);
         d.Options().SetUseDelayedIns(true);
         d.Options().SetInsertType(dump::TMyInsertType::itInsertIgnore);
         d.Options().SetCompleteInsert(false);
       },
       "vazia", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dump::TMyDump d;
    SystemSettings(d);
    d.SetConnection(connection_.get());
    c.set(d);
    d.SetTableNames(platform::Utf8ToUtf16(c.table));
    d.BackupToFile(dir_ + "/o.sql");
    const std::string script = ReadFile(dir_ + "/o.sql");
    // substr compares just the prefix, so rows written after the expected lines do not matter.
    EXPECT_EQ(script.substr(0, std::strlen(kPrologue) + c.expectedBody.size()), kPrologue + c.expectedBody);
  }
  dump_.Options().SetAddLock(true);
  dump_.Options().SetDisableKeys(true);
  // Closing order after the last row: keys enabled first, then tables unlocked, then the blank
  // line.
  EXPECT_NE(Dump("sete").find("VALUES (7);\r\n/*!40000 ALTER TABLE sete ENABLE KEYS */;\r\nUNLOCK TABLES;\r\n\r\n"),
            std::string::npos);
  // AddLock is still on, but with delayed inserts no LOCK TABLES appears; without complete inserts
  // the column list is left out.
  dump_.Options().SetAddLock(true);
  dump_.Options().SetUseDelayedIns(true);
  dump_.Options().SetDisableKeys(false);
  dump_.Options().SetCompleteInsert(false);
  for (const auto& [type, keyword] : std::vector<std::pair<dump::TMyInsertType, std::string>>{
           {dump::TMyInsertType::itInsert, "INSERT DELAYED INTO sete VALUES (1);"},
           {dump::TMyInsertType::itInsertIgnore, "INSERT DELAYED IGNORE INTO sete VALUES (1);"},
           {dump::TMyInsertType::itReplaceInto, "REPLACE DELAYED INTO sete VALUES (1);"}}) {
    dump_.Options().SetInsertType(type);
    const std::string script = Dump("sete");
    // The first statement follows the prologue directly, with DELAYED after INSERT or REPLACE and
    // before IGNORE.
    EXPECT_NE(script.find(std::string(kPrologue) + keyword), std::string::npos) << script;
    EXPECT_EQ(script.find("LOCK TABLES"), std::string::npos);
  }
}

TEST_P(Script, header_and_table_comment) {
  dump_.Options().SetGenerateHeader(true);
  const std::string script = Dump("vazia");
  // rfind at position 0 checks that the script starts with the header.
  EXPECT_EQ(script.rfind("-- Dump component version: 10.4.1\r\n-- MySQL server version: ", 0), 0u) << script;
  // The header ends with the database line and a blank line; the table comment block comes after
  // the prologue, and for an empty table the epilogue follows it directly.
  EXPECT_NE(script.find("-- Database: " + database_ + "\r\n\r\n" + std::string(kPrologue) +
                        "-- \r\n-- Dumping data for table vazia\r\n-- \r\n\r\n" + kEpilogue),
            std::string::npos)
      << script;
}

TEST_P(Script, generated_columns_left_out_and_invisible_kept) {
  // Virtual and persistent columns are left out of both the column list and the values; the
  // invisible column keeps its stored 10.
  EXPECT_NE(Dump("gerada").find("INSERT INTO gerada(id, oculta) VALUES (1,10);"), std::string::npos);
}

TEST_P(Script, table_names_split_and_read_back) {
  // Names split at both ';' and ',', are trimmed, lose empty entries and keep backquotes only
  // where the name needs them, so `loja`.`cidades` reads back bare.
  dump_.SetTableNames(u" cidades ; vazia,, `itens pedido` ,;`loja`.`cidades`, `x.y`;");
  EXPECT_EQ(dump_.TableNames(), u"cidades,vazia,`itens pedido`,loja.cidades,`x.y`");
  dump_.SetTableNames(u" ;, ");
  EXPECT_EQ(dump_.TableNames(), u"");
}

TEST_P(Script, several_tables_and_the_whole_database) {
  // Prologue and epilogue appear once for both tables, so with vazia adding nothing, cidades'
  // first INSERT starts right after the prologue.
  const std::string two = Dump("vazia;cidades");
  EXPECT_EQ(two.find("INSERT INTO cidades"), std::strlen(kPrologue));
  EXPECT_EQ(progress_.front(), (ProgressCall{"vazia", 0, 2, 0}));
  EXPECT_EQ(progress_.back(), (ProgressCall{"cidades", 1, 2, 100}));
  // An empty table list dumps every table of the database.
  const std::string all = Dump("");
  for (const char* t : {"cidades(", "`itens pedido`(", "`a``b`(", "`x.y`(", "gerada("})
    EXPECT_NE(all.find(std::string("INSERT INTO ") + t), std::string::npos) << t;
}

// A processor made by an earlier dump takes later option and object changes without another dump;
// itReplaceInto reads back as 2.
TEST_P(Script, options_reach_an_existing_processor) {
  Dump("cidades");
  dump::TPropValue v;
  ASSERT_NE(dump_.Processor(), nullptr);
  dump_.Options().SetCommitBatchSize(5);
  dump_.Processor()->GetProp(dump::prCommitBatchSize, v);
  EXPECT_EQ(std::get<int32_t>(v), 5);
  dump_.Options().SetInsertType(dump::TMyInsertType::itReplaceInto);
  dump_.Processor()->GetProp(dump::prInsertType, v);
  EXPECT_EQ(std::get<uint8_t>(v), 2);
  dump_.SetObjects({TMyDumpObject::doData, TMyDumpObject::doViews});
  dump_.Processor()->GetProp(dump::prBackupViews, v);
  EXPECT_TRUE(std::get<bool>(v));
  // A property id the processor does not know throws EAssertionFailed whose message is the id.
  try {
    dump_.Processor()->SetProp(999, true);
    ADD_FAILURE();
  } catch (const dump::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "999");
  }
  EXPECT_THROW(dump_.Processor()->GetProp(37, v), dump::EAssertionFailed);
}

TEST_P(Script, failures_leave_what_was_complete) {
  // No connection: the file is created and stays empty.
  dump::TMyDump lonely;
  try {
    lonely.BackupToFile(dir_ + "/none.sql");
    ADD_FAILURE();
  } catch (const dump::EDAError& e) {
    EXPECT_STREQ(e.what(), "Connection is not defined");
  }
  // The file is created before the missing connection is found, so it exists and is empty.
  EXPECT_EQ(ReadFile(dir_ + "/none.sql"), "");

  // A file that cannot be created names its path and the reason.
  try {
    dump_.BackupToFile(dir_ + "/no/such/folder/x.sql");
    ADD_FAILURE();
  } catch (const dump::EDAError& e) {
    // The reason text comes from MissingFolderText, as it differs between systems.
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + dir_ + "/no/such/folder/x.sql\". " + testing_support::MissingFolderText());
  }

  // A file another writer holds is refused and not cut.
  {
    const std::string held = dir_ + "/held.sql";
    // The temporary ofstream closes at the end of the statement, so "kept" is on disk before the
    // file is held.
    std::ofstream(held) << "kept";
    {
      const testing_support::HeldFile holder(held);
      try {
        dump_.BackupToFile(held);
        ADD_FAILURE();
      } catch (const dump::EDAError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + held + "\". The file is being used by another process");
      }
    }
    // The refused dump left the held file's content as it was.
    EXPECT_EQ(ReadFile(held), "kept");
  }

  // A failure in the middle of a table: the complete rows stay, nothing after them.
  dump_.SetTableNames(u"cidades");
  // The call at 66 comes after the second row is written, so the exception leaves two whole rows
  // and no epilogue.
  dump_.OnBackupProgress = [](dump::TDADump*, const std::u16string&, int32_t, int32_t, int32_t percent) {
    if (percent == 66) throw std::runtime_error("stop");
  };
  EXPECT_THROW(dump_.BackupToFile(dir_ + "/half.sql"), std::runtime_error);
  EXPECT_EQ(ReadFile(dir_ + "/half.sql"), std::string(kPrologue) +
                                              "INSERT INTO cidades(Codigo, Nome) VALUES (1,'Lages');\r\n"
                                              "INSERT INTO cidades(Codigo, Nome) VALUES (2,'Blumenau');\r\n");
  // The connection is given back even when an exception passes through the dump.
  EXPECT_EQ(connection_->UseCount(), 0);
  dump_.OnBackupProgress = nullptr;

  // Asked to stop once two rows are written: the same two rows, and the failure says it was a stop.
  dump_.StopCheck = [this] { return dump_.RowsWritten() == 2; };
  EXPECT_THROW(dump_.BackupToFile(dir_ + "/stopped.sql"), dump::EDAStopped);
  EXPECT_EQ(ReadFile(dir_ + "/stopped.sql"), ReadFile(dir_ + "/half.sql"));
  EXPECT_EQ(connection_->UseCount(), 0);
  dump_.StopCheck = nullptr;

  // A table that does not exist fails with the server's message; the connection stays usable.
  try {
    Dump("nao_existe");
    ADD_FAILURE();
  } catch (const db::MySQLError& e) {
    // 1146 is the server's own code, passed through unchanged in db::MySQLError.
    EXPECT_EQ(e.Code(), 1146u) << e.what();
  }
  // The same dump_ and connection work again right after the failure.
  EXPECT_NE(Dump("cidades").find("Joinville"), std::string::npos);

  // A device that refuses the bytes (none on Windows).
  if (const std::string full = testing_support::FullDevice(); !full.empty()) {
    try {
      dump_.BackupToFile(full);
      ADD_FAILURE();
    } catch (const dump::EDAError& e) {
      EXPECT_STREQ(e.what(), "Stream write error: No space left on device");
    }
  }

  // Other object kinds are refused before anything is written.
  dump_.SetObjects({TMyDumpObject::doTables, TMyDumpObject::doData});
  EXPECT_THROW(Dump("cidades"), dump::EDAError);
}

TEST_P(Script, backup_into_the_sql_list) {
  dump_.SQL = {u"old"};
  dump_.SetTableNames(u"cidades");
  // Backup fills the SQL list in place of a file, one entry per script line without its CR LF.
  dump_.Backup();
  ASSERT_EQ(dump_.SQL.size(), 8u);
  // The three INSERTs are entries 2 to 4, and the blank line after them is entry 5.
  EXPECT_EQ(dump_.SQL[2], u"INSERT INTO cidades(Codigo, Nome) VALUES (1,'Lages');");
  EXPECT_EQ(dump_.SQL[5], u"");
}

// Runs every test twice, with the parameter false and then true, named by ModeName.
INSTANTIATE_TEST_SUITE_P(Modes, Script, ::testing::Values(false, true), ModeName);

}  // namespace
