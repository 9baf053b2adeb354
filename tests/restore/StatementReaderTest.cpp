// The lexer over tables of scripts, each read whole and in pieces of 1, 2, 3 and 7 bytes so
// that every construct meets a block edge.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "replay/StatementReader.h"

using restore::Statement;
using restore::StatementReader;
using restore::TextSource;

namespace {

// A script, the mode it is read in, and either the exact statement texts expected in order or a
// demand that reading throws.
struct SplitCase {
  const char* name;
  std::string script;
  bool backslashes;
  std::vector<std::string> statements;  // empty with throws: the reader must fail
  bool throws = false;
};

// Collects every statement's text, with the source handing out at most piece bytes per read.
// Consumed must then equal the script's size, so trailing blanks, comments and stray semicolons
// are read rather than left behind. A throwing case leaves Split through its exception before that
// check.
std::vector<std::string> Split(const std::string& script, bool backslashes, size_t piece) {
  StatementReader reader(std::make_unique<TextSource>(script, piece), backslashes);
  std::vector<std::string> out;
  Statement s;
  while (reader.Next(s)) out.emplace_back(s.text);
  EXPECT_EQ(reader.Consumed(), script.size());
  return out;
}

const std::string kCrLf = "\r\n";

// The s suffix builds a std::string from the whole literal, so cases holding a NUL byte keep it
// instead of being cut short at it.
std::vector<SplitCase> Cases() {
  using namespace std::string_literals;
  return {
      {"dump_script",
       "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
       "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n"
       "INSERT INTO cidades(Codigo, Nome) VALUES (1,'Lages');\r\n"
       "INSERT INTO cidades(Codigo, Nome) VALUES (2,'Blu;menau');\r\n"
       "\r\n"
       "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n",
       true,
       {"/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
        "INSERT INTO cidades(Codigo, Nome) VALUES (1,'Lages');",
        "INSERT INTO cidades(Codigo, Nome) VALUES (2,'Blu;menau');",
        "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;"}},
      {"backslash_escapes_a_quote_and_itself",
       "INSERT INTO t(a) VALUES ('it\\'s; \\\\');SELECT 2;",
       true,
       {"INSERT INTO t(a) VALUES ('it\\'s; \\\\');", "SELECT 2;"}},
      {"no_backslash_escapes_backslash_is_a_byte",
       "INSERT INTO t(a) VALUES ('C:\\dir\\');SELECT 2;",
       false,
       {"INSERT INTO t(a) VALUES ('C:\\dir\\');", "SELECT 2;"}},
      {"same_text_with_backslash_escapes_is_left_open",
       "INSERT INTO t(a) VALUES ('C:\\dir\\');SELECT 2;",
       true,
       {},
       true},
      {"doubled_quotes_in_both_kinds_of_string",
       "SELECT 'd''agua;', \"x\"\";y\";SELECT 3;",
       false,
       {"SELECT 'd''agua;', \"x\"\";y\";", "SELECT 3;"}},
      {"double_quoted_text_takes_backslash_escapes",
       "SELECT \"a\\\";b\";SELECT 3;",
       true,
       {"SELECT \"a\\\";b\";", "SELECT 3;"}},
      {"backticks_hold_semicolons_and_take_no_escapes",
       "INSERT INTO `a;b``\\`(x) VALUES (1);",
       true,
       {"INSERT INTO `a;b``\\`(x) VALUES (1);"}},
      {"raw_control_bytes_inside_strings",
       "INSERT INTO t(a) VALUES ('a\r\n;\0\x1a''b');\r\n"s,
       false,
       {"INSERT INTO t(a) VALUES ('a\r\n;\0\x1a''b');"s}},
      {"comments_between_statements_are_dropped",
       "-- \r\n-- Dumping data for table t; x\r\n-- \r\n\r\n# note;\n/* a; b */SELECT 1;\r\n",
       true,
       {"SELECT 1;"}},
      {"comments_inside_a_statement_stay",
       "SELECT 1 /* ; */, 2 -- ;\n, 3 # ;\n;",
       true,
       {"SELECT 1 /* ; */, 2 -- ;\n, 3 # ;\n;"}},
      {"executable_comment_is_code",
       "/*!40101 SET SQL_MODE='a;b' */;/*M!100100 SET x=';' */;",
       true,
       {"/*!40101 SET SQL_MODE='a;b' */;", "/*M!100100 SET x=';' */;"}},
      {"comment_starting_with_m_is_no_executable_one",
       "/*Mary; */SELECT 1;/*M!100100 SET x=1 */;",
       true,
       {"SELECT 1;", "/*M!100100 SET x=1 */;"}},
      {"double_dash_without_blank_is_code", "SELECT 1--1;SELECT 2;", true, {"SELECT 1--1;", "SELECT 2;"}},
      {"last_statement_without_semicolon", "SELECT 1;\r\nSELECT 2\r\n", true, {"SELECT 1;", "SELECT 2"}},
      {"stray_semicolons_and_blanks", " ;\r\n; SELECT 1;;\r\n", true, {"SELECT 1;"}},
      {"empty_script", "", true, {}},
      {"utf8_byte_order_mark_is_skipped", "\xEF\xBB\xBFSELECT 1;", true, {"SELECT 1;"}},
      {"utf16_is_refused", "\xFF\xFES\0E\0L\0;\0"s, true, {}, true},
      {"cut_inside_a_string", "INSERT INTO t(a) VALUES ('abc", true, {}, true},
      {"cut_after_a_backslash", "INSERT INTO t(a) VALUES ('abc\\", true, {}, true},
      {"cut_inside_a_comment", "SELECT 1; /* never closed", true, {}, true},
  };
}

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, statements_in_every_piece_size) {
  const SplitCase& c = GetParam();
  // Pieces of 1, 2, 3 and 7 bytes put block edges inside quotes, escapes, comment openers and line
  // breaks. SIZE_MAX hands the script over in one read.
  for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), SIZE_MAX}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    if (c.throws)
      EXPECT_THROW(Split(c.script, c.backslashes, piece), std::runtime_error);
    else
      EXPECT_EQ(Split(c.script, c.backslashes, piece), c.statements);
  }
}

// Test names come from the case names, so each must be a valid, unique identifier.
INSTANTIATE_TEST_SUITE_P(Scripts, SplitTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

// Of the two outermost groups, (a, `b)`) and (1,'(',(2)), the ')' in backticks and the '(' in
// quotes are not counted, and (2) is nested. lastGroupOpen and lastGroupClose are the offsets of
// the last group's own parentheses, both inclusive.
TEST(StatementReader, outermost_groups_are_counted_outside_quotes) {
  const std::string line = "INSERT INTO t(a, `b)`) VALUES (1,'(',(2));";
  StatementReader reader(std::make_unique<TextSource>(line, 2));
  Statement s;
  ASSERT_TRUE(reader.Next(s));
  EXPECT_EQ(s.groups, 2);
  EXPECT_EQ(s.text.substr(s.lastGroupOpen, s.lastGroupClose - s.lastGroupOpen + 1), "(1,'(',(2))");
  EXPECT_FALSE(s.hasComment);
}

// A statement spanning four blocks must come out joined whole, and the reader must resume right
// after it.
TEST(StatementReader, a_statement_larger_than_a_block_comes_whole) {
  const std::string value(3 * StatementReader::kBlockSize + 11, 'x');
  const std::string script = "INSERT INTO t(a) VALUES ('" + value + "');\r\nSELECT 1;";
  StatementReader reader(std::make_unique<TextSource>(script));
  Statement s;
  ASSERT_TRUE(reader.Next(s));
  // The 29 is the fixed text around the value: 26 bytes for the INSERT up to and including the
  // opening quote, and 3 for the closing quote, parenthesis and semicolon.
  EXPECT_EQ(s.text.size(), value.size() + 29);
  ASSERT_TRUE(reader.Next(s));
  EXPECT_EQ(s.text, "SELECT 1;");
}

TEST(StatementReader, the_mode_changes_between_statements) {
  // As after a SET of the SQL mode: the first line is read with escapes, the second without.
  const std::string script = "SET x='a\\';b';INSERT INTO t(a) VALUES ('C:\\');";
  // Pieces of 3 bytes, with escapes on for the first statement.
  StatementReader reader(std::make_unique<TextSource>(script, 3), true);
  Statement s;
  ASSERT_TRUE(reader.Next(s));
  // With escapes, \' keeps the quote inside the string, so the ';' after it does not end the SET.
  EXPECT_EQ(s.text, "SET x='a\\';b';");
  reader.SetBackslashEscapes(false);
  ASSERT_TRUE(reader.Next(s));
  // Without escapes, the backslash is a plain byte and the second quote closes the string; with
  // escapes this text would stay open.
  EXPECT_EQ(s.text, "INSERT INTO t(a) VALUES ('C:\\');");
  EXPECT_FALSE(reader.Next(s));
}

TEST(StatementReader, each_statement_knows_its_first_line) {
  // Line feeds inside strings and comments count; blank lines and comments before a statement
  // move its line on.
  const std::string script =
      "-- head\r\n\r\nSET a=1;\r\nINSERT INTO t(a) VALUES ('x\r\ny');\r\n/* a\nb */ SELECT 1; SELECT 2;\nSELECT 3";
  for (size_t piece : {size_t(1), size_t(5), SIZE_MAX}) {
    StatementReader reader(std::make_unique<TextSource>(script, piece));
    std::vector<uint64_t> lines;
    for (Statement s; reader.Next(s);) lines.push_back(s.line);
    EXPECT_EQ(lines, (std::vector<uint64_t>{3, 4, 7, 7, 8})) << "piece " << piece;
  }
}

TEST(StatementReader, a_statement_past_the_cap_is_refused_before_it_is_read_whole) {
  constexpr size_t kCap = 100000;
  struct Case {
    const char* name;
    std::string script;
  };
  // Ten times the cap, so a reader that buffered the whole statement before refusing it would read
  // far past the bound checked below.
  const std::string many(10 * kCap, 'x');
  const Case cases[] = {
      {"inside a string", "SET a=1;\nINSERT INTO t(a) VALUES ('" + many + "');"},
      {"in code", "SET a=1;\nINSERT INTO t(a) VALUES " + many + ";"},
      {"inside a comment in the statement", "SET a=1;\nSELECT /* " + many + " */ 1;"},
      {"without its end", "SET a=1;\nINSERT INTO t(a) VALUES ('" + many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The raw pointer is kept before ownership moves into the reader, so the test can ask
    // afterwards how many bytes the source handed out.
    auto text = std::make_unique<TextSource>(c.script);
    TextSource* source = text.get();
    StatementReader reader(std::move(text), true, kCap);
    Statement s;
    // The short SET before the long statement passes, so the refusal belongs to the second
    // statement, whose line is 2.
    ASSERT_TRUE(reader.Next(s));
    try {
      reader.Next(s);
      ADD_FAILURE() << "no refusal";
    } catch (const restore::StatementTooLong& e) {
      EXPECT_EQ(e.line, 2u);
      EXPECT_EQ(e.cap, kCap);
      // The excerpt starts at the statement's first byte. "SET a=1;\n" is 9 bytes, so offset 9 is
      // where the long statement begins.
      EXPECT_EQ(e.excerpt.substr(0, 6), c.script.substr(9, 6));
    }
    // It stopped reading within a few blocks of the cap.
    EXPECT_LT(source->StoredBytesRead(), kCap + 3 * StatementReader::kBlockSize);
  }
  // A statement as long as the cap passes.
  const std::string fits = "INSERT INTO t(a) VALUES ('" + std::string(kCap - 29, 'y') + "');";
  StatementReader reader(std::make_unique<TextSource>(fits), true, kCap);
  Statement s;
  ASSERT_TRUE(reader.Next(s));
  EXPECT_EQ(s.text.size(), kCap);
}

// The second argument bounds the bytes kept before the dots. The prefix up to the quote is 23
// bytes and each following character takes two, so a limit of 24 holds none of them and cuts at
// 23, while 25 holds exactly one. No character is split.
TEST(StatementReader, excerpt_folds_blanks_and_cuts_whole_characters) {
  EXPECT_EQ(restore::Excerpt("DROP\r\n  DATABASE\tx;"), "DROP DATABASE x;");
  EXPECT_EQ(restore::Excerpt("INSERT INTO t VALUES ('\xC3\xA7\xC3\xA3o')", 24), "INSERT INTO t VALUES ('...");
  EXPECT_EQ(restore::Excerpt("INSERT INTO t VALUES ('\xC3\xA7\xC3\xA3o')", 25), "INSERT INTO t VALUES ('\xC3\xA7...");
}

}  // namespace
