// The judging of a table's script: every line the dump writes for table `clientes` passes, with
// its kind and rows; anything that could reach another table, another database or the server's
// settings is refused with a reason; and the screen follows the SQL mode and the closing lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/ScriptScreen.h"
#include "replay/StatementKind.h"
#include "replay/StatementReader.h"

using restore::StatementKind;

namespace {

const restore::TableScriptRules kRules{"clientes", "utf8mb4", restore::ServerVersion::Parse("10.11.6-MariaDB")};

// Reads only the first statement of the text and judges it. The same backslash flag goes to the
// lexer and to the classifier, because whether a backslash escapes a quote changes both where a
// string ends and what the literal holds. The EXPECT flags a case whose text yields no statement
// at all.
restore::StatementVerdict Judge(const std::string& text, bool backslashes = true) {
  restore::StatementReader reader(std::make_unique<restore::TextSource>(text), backslashes);
  restore::Statement s;
  EXPECT_TRUE(reader.Next(s)) << text;
  return restore::ClassifyStatement(s, kRules, backslashes);
}

// One line the dump may write and the verdict it must get. rows stays 0 for every kind but Rows,
// and backslashes stays true except in the case that reads a backslash as a plain byte.
struct Passes {
  const char* name;
  std::string statement;
  StatementKind kind;
  // Number of row groups after VALUES. The extended case, with three tuples separated by CR LF,
  // expects 3, and the ';' inside its quoted 'b;' must not end the statement.
  uint64_t rows = 0;
  bool backslashes = true;
};

class AllowedLine : public testing::TestWithParam<Passes> {};

TEST_P(AllowedLine, passes_with_its_kind) {
  const Passes& c = GetParam();
  const restore::StatementVerdict v = Judge(c.statement, c.backslashes);
  // Printing why puts the reason for an unexpected refusal into the failure message.
  EXPECT_EQ(v.kind, c.kind) << v.why;
  EXPECT_EQ(v.rows, c.rows);
}

// What dump/MyServices.cpp writes, under each of its options.
INSTANTIATE_TEST_SUITE_P(
    DumpLines, AllowedLine,
    testing::Values(
        Passes{"one_row", "INSERT INTO clientes(id, nome) VALUES (1,'Ana');", StatementKind::Rows, 1},
        Passes{"quoted_names", "INSERT INTO `clientes`(`id`, `nome`) VALUES (1,'Ana');", StatementKind::Rows, 1},
        Passes{"no_column_list", "INSERT INTO clientes VALUES (1,NULL);", StatementKind::Rows, 1},
        Passes{"extended", "INSERT INTO clientes(id, nome) VALUES\r\n (1,'a'),\r\n (2,'b;'),\r\n (3,NULL);",
               StatementKind::Rows, 3},
        Passes{"ignore", "INSERT IGNORE INTO clientes(id) VALUES (1);", StatementKind::Rows, 1},
        Passes{"replace", "REPLACE INTO clientes(id) VALUES (1);", StatementKind::Rows, 1},
        Passes{"delayed", "INSERT DELAYED INTO clientes(id) VALUES (1);", StatementKind::Rows, 1},
        Passes{"delayed_ignore", "INSERT DELAYED IGNORE INTO clientes(id) VALUES (1);", StatementKind::Rows, 1},
        Passes{"replace_delayed", "REPLACE DELAYED INTO clientes(id) VALUES (1);", StatementKind::Rows, 1},
        Passes{"every_literal",
               "INSERT INTO clientes VALUES (-1,+2.5,.5,1.,-1e30,1.5e0,2E-3,NULL,null,0x00FF,_utf8mb4 0x53C3A36F,"
               "_binary'\\0',_latin1'x','',' ','it''s','a\\'b\\\\c','(;)',0);",
               StatementKind::Rows, 1},
        Passes{"backslash_is_a_byte_without_escapes", "INSERT INTO clientes VALUES ('C:\\dir\\');", StatementKind::Rows,
               1, false},
        Passes{"set_names", "/*!40101 SET NAMES utf8mb4 */;", StatementKind::Session},
        Passes{"save_charset", "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
               StatementKind::Session},
        Passes{"save_results", "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
               StatementKind::Session},
        Passes{"save_collation", "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
               StatementKind::Session},
        Passes{"foreign_keys_off",
               "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
               StatementKind::Session},
        Passes{"sql_mode", "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
               StatementKind::Session},
        Passes{"sql_mode_without_backslashes",
               "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;",
               StatementKind::Session},
        Passes{"time_zone_saved", "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;", StatementKind::Session},
        Passes{"time_zone_utc", "/*!40103 SET TIME_ZONE='+00:00' */;", StatementKind::Session},
        Passes{"time_zone_back", "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;", StatementKind::Session},
        Passes{"foreign_keys_back", "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;",
               StatementKind::Session},
        Passes{"sql_mode_back", "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;", StatementKind::Session},
        Passes{"charset_back", "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;",
               StatementKind::Session},
        Passes{"results_back", "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;",
               StatementKind::Session},
        Passes{"collation_back", "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;",
               StatementKind::Session},
        Passes{"truncate", "TRUNCATE TABLE `clientes`;", StatementKind::Empties},
        Passes{"delete_all", "DELETE FROM clientes;", StatementKind::Empties},
        Passes{"lock", "LOCK TABLES `clientes` WRITE;", StatementKind::Lock},
        Passes{"unlock", "UNLOCK TABLES;", StatementKind::Lock},
        Passes{"keys_off", "/*!40000 ALTER TABLE clientes DISABLE KEYS */;", StatementKind::Keys},
        Passes{"keys_on", "/*!40000 ALTER TABLE `clientes` ENABLE KEYS */;", StatementKind::Keys},
        Passes{"begin", "BEGIN;", StatementKind::Transaction}, Passes{"commit", "COMMIT;", StatementKind::Transaction},
        Passes{"mariadb_comment", "/*M!100100 SET NAMES utf8mb4 */;", StatementKind::Session}),
    [](const testing::TestParamInfo<Passes>& i) { return std::string(i.param.name); });

// A forged line and a fragment its refusal reason must contain. Only a substring is checked, so
// the case passes as long as the reason holds the fragment anywhere.
struct Refused {
  const char* name;
  std::string statement;
  const char* why;  // a part of the reason
};

class ForgedLine : public testing::TestWithParam<Refused> {};

// Each forged line is read with backslash escapes on, Judge's default, and must be refused with
// the expected fragment somewhere in its reason.
TEST_P(ForgedLine, is_refused_with_its_reason) {
  const restore::StatementVerdict v = Judge(GetParam().statement);
  EXPECT_EQ(v.kind, StatementKind::Refused);
  EXPECT_NE(v.why.find(GetParam().why), std::string::npos) << v.why;
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, ForgedLine,
    testing::Values(
        Refused{"drop_database", "DROP DATABASE loja;", "not a statement the dump writes"},
        Refused{"create_user", "CREATE USER x IDENTIFIED BY 'y';", "not a statement the dump writes"},
        Refused{"grant", "GRANT ALL ON *.* TO x;", "not a statement the dump writes"},
        Refused{"delete_elsewhere", "DELETE FROM canario.t;", "another database"},
        Refused{"delete_some_rows", "DELETE FROM clientes WHERE id > 1;", "not a statement the dump writes"},
        Refused{"insert_elsewhere", "INSERT INTO canario.t(a) VALUES (1);", "another database"},
        Refused{"insert_quoted_elsewhere", "INSERT INTO `canario` . `clientes`(a) VALUES (1);", "another database"},
        Refused{"insert_other_table", "INSERT INTO pedidos(a) VALUES (1);", "another table (pedidos)"},
        Refused{"insert_same_name_other_case", "INSERT INTO Clientes(a) VALUES (1);", "another table"},
        Refused{"insert_select", "INSERT INTO clientes SELECT * FROM mysql.user;", "other than a list of values"},
        Refused{"insert_set", "INSERT INTO clientes SET id=1;", "other than a list of values"},
        Refused{"function_value", "INSERT INTO clientes VALUES (SLEEP(5));", "literal values"},
        Refused{"subquery_value", "INSERT INTO clientes VALUES ((SELECT password FROM mysql.user LIMIT 1));",
                "literal values"},
        Refused{"file_value", "INSERT INTO clientes VALUES (1, LOAD_FILE('/etc/passwd'));", "literal values"},
        Refused{"variable_value", "INSERT INTO clientes VALUES (@a);", "literal values"},
        Refused{"name_after_number", "INSERT INTO clientes VALUES (1e5x);", "literal values"},
        Refused{"name_after_hex", "INSERT INTO clientes VALUES (0x4G);", "literal values"},
        Refused{"expression", "INSERT INTO clientes VALUES (1+1);", "literal values"},
        Refused{"double_quoted", "INSERT INTO clientes VALUES (\"a\");", "literal values"},
        Refused{"on_duplicate", "INSERT INTO clientes VALUES (1) ON DUPLICATE KEY UPDATE id=2;", "literal values"},
        Refused{"returning", "INSERT INTO clientes VALUES (1) RETURNING id;", "literal values"},
        Refused{"empty_row", "INSERT INTO clientes VALUES ();", "literal values"},
        Refused{"column_expression", "INSERT INTO clientes(id, (SELECT 1)) VALUES (1,2);", "column list"},
        Refused{"comment_inside", "INSERT INTO clientes VALUES (1) /* x */;", "comment inside"},
        Refused{"hint_inside", "INSERT /*+ x */ INTO clientes VALUES (1);", "comment inside"},
        Refused{"set_global", "SET GLOBAL max_connections=1;", "session settings"},
        Refused{"set_global_variable", "SET @@GLOBAL.sql_mode='';", "session settings"},
        Refused{"set_session_prefix", "SET @@SESSION.sql_mode='';", "session settings"},
        Refused{"set_password", "SET PASSWORD FOR root = PASSWORD('x');", "session settings"},
        Refused{"set_other_mode", "SET SQL_MODE='ANSI_QUOTES';", "session settings"},
        Refused{"set_other_variable", "SET autocommit=1;", "session settings"},
        Refused{"set_saved_from_elsewhere", "SET @OLD_SQL_MODE='ANSI_QUOTES';", "session settings"},
        Refused{"set_other_charset", "/*!40101 SET NAMES gbk */;", "session settings"},
        Refused{"set_extra_assignment", "SET FOREIGN_KEY_CHECKS=0, GLOBAL read_only=1;", "session settings"},
        Refused{"drop_in_executable_comment", "/*!40101 DROP DATABASE loja */;", "not a statement the dump writes"},
        Refused{"drop_after_executable_comment", "/*!40101 SET NAMES utf8mb4 */ DROP DATABASE loja;",
                "code after its executable comment"},
        Refused{"comment_the_server_skips", "/*M!999999 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;", "does not run"},
        Refused{"version_run_into_code", "/*!401010SET NAMES utf8mb4 */;", "five digits"},
        Refused{"nested_comment", "/*!40101 SET NAMES utf8mb4 /*!40101 */ */;", "comments inside"},
        Refused{"truncate_other", "TRUNCATE TABLE pedidos;", "another table"},
        Refused{"lock_other", "LOCK TABLES clientes WRITE, mysql.user WRITE;", "not a statement the dump writes"},
        Refused{"keys_other", "/*!40000 ALTER TABLE pedidos DISABLE KEYS */;", "another table"},
        Refused{"alter", "ALTER TABLE clientes DROP COLUMN nome;", "not a statement the dump writes"},
        Refused{"rollback", "ROLLBACK;", "not a statement the dump writes"},
        Refused{"call", "CALL limpar();", "not a statement the dump writes"},
        Refused{"select_into_file", "SELECT * FROM clientes INTO OUTFILE '/tmp/x';",
                "not a statement the dump writes"}),
    [](const testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

// A whole script through the screen: the verdicts in order, the mode it reads in, what it lacks.
struct ScreenRun {
  // Verdict kinds of the statements, in the order the reader yields them.
  std::vector<StatementKind> kinds;
  // What MissingClosingLines reports after the last statement; empty when every owed closing line
  // was seen.
  std::string missing;
};

// Runs a whole script through one ScriptScreen, which keeps state across statements: the SQL mode,
// whether rows already went in, and which closing lines are still owed. Reading starts with
// backslash escapes on.
ScreenRun Screen(const std::string& script) {
  restore::ScriptScreen screen(kRules, true);
  restore::StatementReader reader(std::make_unique<restore::TextSource>(script));
  ScreenRun run;
  for (restore::Statement s; reader.Next(s);) {
    run.kinds.push_back(screen.Check(s).kind);
    // This call must come after each Check and before the next Next. The screen learns the mode
    // from a SET SQL_MODE line, and only the reader can apply it to how the next statement is cut.
    reader.SetBackslashEscapes(screen.BackslashEscapes());
  }
  run.missing = screen.MissingClosingLines();
  return run;
}

// Opening lines as the dump writes them with NO_BACKSLASH_ESCAPES in the mode. Every statement
// after the second line is therefore lexed with backslashes as plain bytes.
const std::string kHead =
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\r\n";
// Closing lines that set back the two values kHead saved. The tests below expect them to be named,
// in this order, when absent.
const std::string kTail =
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n";

TEST(ScriptScreen, follows_the_sql_mode_the_script_sets) {
  // Without backslash escapes "'C:\'" is a whole string; read with them, it would swallow the
  // statement after it, so the screen must hand the mode to the reader.
  const ScreenRun run = Screen(kHead + "INSERT INTO clientes VALUES ('C:\\');\r\nDROP DATABASE loja;\r\n" + kTail);
  using K = StatementKind;
  // Six verdicts. The two head lines are Session. 'C:\' closes at its second quote, so the INSERT
  // is Rows and DROP DATABASE stands as its own Refused statement. The two tail lines are Session.
  EXPECT_EQ(run.kinds, (std::vector<K>{K::Session, K::Session, K::Rows, K::Refused, K::Session, K::Session}));
}

// The same INSERT head repeated on several lines must not let later lines through on the first
// line's verdict; each line's values are checked on their own.
TEST(ScriptScreen, a_repeated_head_still_has_its_values_judged) {
  const std::string head = "INSERT INTO clientes(id, nome) VALUES ";
  const ScreenRun run = Screen(kHead + head + "(1,'a');\r\n" + head + "(2,'b'),(3,'c');\r\n" + head +
                               "(4,SLEEP(9));\r\n" + head + "(5,'e') ON DUPLICATE KEY UPDATE nome='x';\r\n" + kTail);
  using K = StatementKind;
  // (1,'a') and (2,'b'),(3,'c') pass. SLEEP(9) is not a literal, and ON DUPLICATE KEY UPDATE
  // follows the values, so both of those lines are refused.
  EXPECT_EQ(run.kinds,
            (std::vector<K>{K::Session, K::Session, K::Rows, K::Rows, K::Refused, K::Refused, K::Session, K::Session}));
}

// DELETE FROM clientes passes on its own as Empties (see delete_all), so the refusal here comes
// from order. The screen remembers that rows went in, and an emptying statement after them is
// refused, while TRUNCATE before any row is allowed.
TEST(ScriptScreen, emptying_after_rows_is_refused) {
  const ScreenRun run = Screen(kHead + "TRUNCATE TABLE clientes;\r\nINSERT INTO clientes VALUES (1);\r\n" +
                               "DELETE FROM clientes;\r\n" + kTail);
  using K = StatementKind;
  EXPECT_EQ(run.kinds,
            (std::vector<K>{K::Session, K::Session, K::Empties, K::Rows, K::Refused, K::Session, K::Session}));
}

// Each case gives the parenthesized list of closing lines the screen must name, in the order their
// opening lines came.
TEST(ScriptScreen, names_the_closing_lines_a_cut_script_lacks) {
  const std::string names =
      "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\r\n/*!40101 SET NAMES utf8mb4 */;\r\n";
  const std::string rows = "INSERT INTO clientes VALUES (1);\r\n";
  struct Case {
    const char* name;
    std::string script;
    std::string missing;  // empty: whole
  };
  // In "character set not set back" the client character set was saved and never restored. In
  // "rows alone" there is no head, yet both of kTail's lines are still owed, so a script cut
  // before its head does not count as whole.
  const Case cases[] = {
      {"whole", kHead + rows + kTail, ""},
      {"whole with its character set",
       names + kHead + rows + kTail + "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;", ""},
      {"tail lost", kHead + rows, "(SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS, SET SQL_MODE=@OLD_SQL_MODE)"},
      {"last line lost", kHead + rows + kTail.substr(0, kTail.find("\r\n") + 2), "(SET SQL_MODE=@OLD_SQL_MODE)"},
      {"character set not set back", names + kHead + rows + kTail,
       "(SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT)"},
      {"rows alone", rows, "(SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS, SET SQL_MODE=@OLD_SQL_MODE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string missing = Screen(c.script).missing;
    // A whole script must report exactly nothing. A cut one must carry the fixed prefix followed
    // by the exact list.
    if (c.missing.empty())
      EXPECT_EQ(missing, "");
    else
      EXPECT_NE(missing.find("ends without its closing lines " + c.missing), std::string::npos) << missing;
  }
}

TEST(ScriptScreen, refusal_names_file_line_and_first_words) {
  restore::StatementReader reader(std::make_unique<restore::TextSource>(kHead + "\r\nDROP   DATABASE\r\nloja;"));
  restore::ScriptScreen screen(kRules, true);
  restore::Statement s;
  restore::StatementVerdict v;
  // Stops at the first refused statement, leaving it in s for RefusalText, or when the script
  // ends. The assignment inside the condition keeps the last verdict in v.
  while (reader.Next(s) && (v = screen.Check(s)).kind != StatementKind::Refused) {}
  EXPECT_EQ(restore::RefusalText("/r/clientes.sql", s, v.why),
            "\"/r/clientes.sql\", line 4: \"DROP DATABASE loja;\" is not a statement the dump writes for a table");
}

// The number packs major, minor and patch as major*10000 + minor*100 + patch: 10.11.6 gives 101106
// and 8.0.36 gives 80036. The text after the dash does not change the number. The first text
// carries MariaDB and the second does not.
TEST(ServerVersion, reads_the_servers_text) {
  EXPECT_EQ(restore::ServerVersion::Parse("10.11.6-MariaDB-0+deb12u1").number, 101106u);
  EXPECT_TRUE(restore::ServerVersion::Parse("10.11.6-MariaDB-0+deb12u1").mariadb);
  EXPECT_EQ(restore::ServerVersion::Parse("8.0.36").number, 80036u);
  EXPECT_FALSE(restore::ServerVersion::Parse("8.0.36").mariadb);
}

}  // namespace
