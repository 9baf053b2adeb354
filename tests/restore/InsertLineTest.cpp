// Which statements are our one-row INSERT lines, the joining of them, and the statements the
// table's transaction stands in for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "replay/InsertBatcher.h"
#include "replay/InsertLine.h"
#include "replay/StatementKind.h"
#include "replay/StatementReader.h"

namespace {

// keep first holds the whole text for the reader. It is then overwritten with the first
// statement's own text, and s.text is pointed at it. The caller's keep must therefore outlive the
// returned Statement.
restore::Statement Lex(const std::string& text, std::string& keep) {
  keep = text;
  restore::StatementReader reader(std::make_unique<restore::TextSource>(keep));
  restore::Statement s;
  EXPECT_TRUE(reader.Next(s));
  keep = std::string(s.text);  // the view dies with the reader
  s.text = keep;
  return s;
}

// One ParseInsertLine case. parts holds the expected head (up to VALUES) and tuple (without the
// semicolon).
struct LineCase {
  const char* name;
  std::string statement;
  std::optional<std::pair<std::string, std::string>> parts;  // head, tuple; none: sent as it stands
};

// The dump's form is accepted and anything else is refused. For example, "Codigo, Nome" with a
// space after the comma splits, while "a,b" yields nullopt. So do multi-row lists, ON DUPLICATE
// KEY, comments, lower case, DELAYED, db-qualified names and a missing semicolon. In
// column_named_like_a_value_list, the backtick-quoted ") VALUES (" stays inside the head.
std::vector<LineCase> LineCases() {
  using P = std::pair<std::string, std::string>;
  return {
      {"dump_line", "INSERT INTO cidades(Codigo, Nome) VALUES (1,'Lages');",
       P{"INSERT INTO cidades(Codigo, Nome) VALUES", "(1,'Lages')"}},
      {"quoted_names", "INSERT INTO `itens pedido`(`data venda`, `a)b`) VALUES ('x)',NULL);",
       P{"INSERT INTO `itens pedido`(`data venda`, `a)b`) VALUES", "('x)',NULL)"}},
      {"no_column_list", "INSERT INTO t VALUES (1);", P{"INSERT INTO t VALUES", "(1)"}},
      {"ignore_and_replace", "INSERT IGNORE INTO t(a) VALUES (1);", P{"INSERT IGNORE INTO t(a) VALUES", "(1)"}},
      {"replace", "REPLACE INTO t(a) VALUES (1);", P{"REPLACE INTO t(a) VALUES", "(1)"}},
      {"nested_brackets_in_values", "INSERT INTO t(a) VALUES ((1),'(');", P{"INSERT INTO t(a) VALUES", "((1),'(')"}},
      {"extended_insert", "INSERT INTO t(a) VALUES (1),(2);", std::nullopt},
      {"extended_insert_on_lines", "INSERT INTO t(a) VALUES\r\n (1),\r\n (2);", std::nullopt},
      {"column_named_like_a_value_list", "INSERT INTO t(`a) VALUES (`) VALUES (1);",
       P{"INSERT INTO t(`a) VALUES (`) VALUES", "(1)"}},
      {"columns_not_as_the_dump_writes_them", "INSERT INTO t(a,b) VALUES (1,2);", std::nullopt},
      {"on_duplicate_key", "INSERT INTO t(a) VALUES (1) ON DUPLICATE KEY UPDATE a=2;", std::nullopt},
      {"insert_select", "INSERT INTO t(a) SELECT 1;", std::nullopt},
      {"comment_inside", "INSERT INTO t(a) VALUES (1 /* x */);", std::nullopt},
      {"lower_case_is_not_ours", "insert into t(a) values (1);", std::nullopt},
      {"delayed", "INSERT DELAYED INTO t(a) VALUES (1);", std::nullopt},
      {"qualified_name", "INSERT INTO db.t(a) VALUES (1);", std::nullopt},
      {"no_semicolon", "INSERT INTO t(a) VALUES (1)", std::nullopt},
      {"set_line", "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;", std::nullopt},
  };
}

class LineTest : public testing::TestWithParam<LineCase> {};

// Whether a line was found must match the case before head and tuple are compared. Head ends at
// VALUES without the following space, and tuple drops the closing semicolon.
TEST_P(LineTest, parts) {
  std::string keep;
  const restore::Statement s = Lex(GetParam().statement, keep);
  const std::optional<restore::InsertLine> line = restore::ParseInsertLine(s);
  ASSERT_EQ(line.has_value(), GetParam().parts.has_value());
  if (line) {
    EXPECT_EQ(line->head, GetParam().parts->first);
    EXPECT_EQ(line->tuple, GetParam().parts->second);
  }
}

// Each instance is named after LineCase::name so a failure names the statement kind.
INSTANTIATE_TEST_SUITE_P(Statements, LineTest, testing::ValuesIn(LineCases()),
                         [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

// Unlike ParseInsertLine, TableOfInsert takes lower case, IGNORE and REPLACE DELAYED. It also
// unquotes doubled backticks, so `a``b c` gives a`b c. Non-INSERT text gives an empty name, and so
// does "INSERTED", whose keyword runs on.
TEST(TableOfInsert, names) {
  EXPECT_EQ(restore::TableOfInsert("INSERT INTO cidades(a) VALUES (1);"), "cidades");
  EXPECT_EQ(restore::TableOfInsert("insert ignore into `a``b c` VALUES (1);"), "a`b c");
  EXPECT_EQ(restore::TableOfInsert("REPLACE DELAYED INTO t VALUES (1);"), "t");
  EXPECT_EQ(restore::TableOfInsert("/*!40101 SET x=1 */;"), "");
  EXPECT_EQ(restore::TableOfInsert("INSERTED"), "");
}

// The statements a batcher sends for a run of lines.
std::vector<std::pair<std::string, uint64_t>> Batch(const std::vector<std::string>& lines, size_t limit) {
  // Each callback is recorded as the SQL sent and the row count it stands for.
  std::vector<std::pair<std::string, uint64_t>> sent;
  restore::InsertBatcher batcher(limit, [&](std::string_view sql, uint64_t rows) { sent.emplace_back(sql, rows); });
  for (const std::string& l : lines) {
    std::string keep;
    const restore::Statement s = Lex(l, keep);
    // The result is dereferenced, so every line given to Batch must be one ParseInsertLine
    // accepts.
    batcher.Add(*restore::ParseInsertLine(s));
  }
  // Without Flush, the last pending batch would never reach the callback.
  batcher.Flush();
  return sent;
}

TEST(InsertBatcher, same_head_is_joined_and_a_new_head_starts_a_statement) {
  using Sent = std::vector<std::pair<std::string, uint64_t>>;
  // The two t lines share a head and are joined with a comma into one statement of 2 rows. The u
  // head differs, so t's batch is sent first.
  EXPECT_EQ(
      Batch({"INSERT INTO t(a) VALUES (1);", "INSERT INTO t(a) VALUES ('x');", "INSERT INTO u(a) VALUES (3);"}, 1000),
      (Sent{{"INSERT INTO t(a) VALUES (1),('x');", 2}, {"INSERT INTO u(a) VALUES (3);", 1}}));
}

// Traced with limit 35: (1),(2) fills 32 bytes, and (3) starts anew. The long line cannot join (3)
// and exceeds 35 alone, so it is sent by itself, and (5) cannot join it either.
TEST(InsertBatcher, size_limit_splits_and_an_oversized_line_goes_alone) {
  using Sent = std::vector<std::pair<std::string, uint64_t>>;
  // "INSERT INTO t(a) VALUES (1),(2);" is 32 bytes: a third row would pass 35.
  EXPECT_EQ(Batch({"INSERT INTO t(a) VALUES (1);", "INSERT INTO t(a) VALUES (2);", "INSERT INTO t(a) VALUES (3);",
                   "INSERT INTO t(a) VALUES ('a long value that passes the limit by itself');",
                   "INSERT INTO t(a) VALUES (5);"},
                  35),
            (Sent{{"INSERT INTO t(a) VALUES (1),(2);", 2},
                  {"INSERT INTO t(a) VALUES (3);", 1},
                  {"INSERT INTO t(a) VALUES ('a long value that passes the limit by itself');", 1},
                  {"INSERT INTO t(a) VALUES (5);", 1}}));
}

// A statement and the kind ClassifyStatement must give it within table t's script.
struct KindCase {
  const char* statement;
  restore::StatementKind kind;
};

// The kinds of the statements a script of table t may hold; the rest is refused.
TEST(StatementKind, table) {
  using K = restore::StatementKind;
  // Keywords match case-insensitively ("start transaction") but must stand whole, so "BEGINNING"
  // and "SETTINGS" are Refused. The KEYS lines are accepted quoted or bare inside a versioned
  // comment, while any other ALTER TABLE is Refused.
  const KindCase cases[] = {
      {"BEGIN;", K::Transaction},
      {"COMMIT;", K::Transaction},
      {"start transaction;", K::Transaction},
      {"LOCK TABLES t WRITE;", K::Lock},
      {"UNLOCK TABLES;", K::Lock},
      {"/*!40000 ALTER TABLE `t` DISABLE KEYS */;", K::Keys},
      {"/*!40000 ALTER TABLE t ENABLE KEYS */;", K::Keys},
      {"ALTER TABLE t ADD COLUMN x INT;", K::Refused},
      {"TRUNCATE TABLE t;", K::Empties},
      {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;", K::Session},
      {"SET NAMES utf8mb4;", K::Session},
      {"SETTINGS;", K::Refused},
      {"BEGINNING;", K::Refused},
      {"INSERT INTO t(a) VALUES (1);", K::Rows},
  };
  const restore::TableScriptRules rules{"t", "utf8mb4", {101106, true}};
  for (const KindCase& c : cases) {
    restore::Statement s;
    s.text = c.statement;
    EXPECT_EQ(restore::ClassifyStatement(s, rules, true).kind, c.kind) << c.statement;
  }
  // SetsSqlMode is true for restoring @OLD_SQL_MODE and false for other SET lines. It is also
  // false where sql_mode and SET appear only as a column name and a value of an INSERT.
  EXPECT_TRUE(restore::SetsSqlMode("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;"));
  EXPECT_FALSE(restore::SetsSqlMode("/*!40014 SET FOREIGN_KEY_CHECKS=0 */;"));
  EXPECT_FALSE(restore::SetsSqlMode("INSERT INTO t(sql_mode) VALUES ('SET');"));
}

}  // namespace
