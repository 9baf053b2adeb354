// The rows of INSERT value lists as LOAD DATA's file: each literal as the bytes its column
// would store, escaped for the file, and every literal whose column would store it otherwise
// refused; the heads that may be loaded.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "replay/InsertLine.h"
#include "replay/LoadRows.h"

namespace restore {
namespace {

// backslashes chooses whether backslash escapes in string literals are read, and field is the
// expected text of the second column. For example, 'C:\dir\''s' without escapes keeps each
// backslash, which the file then doubles.
struct RowCase {
  const char* name;
  LoadKind kind;
  const char* tuple;  // of one column, beside an INT column first
  bool backslashes;
  std::optional<std::string> field;  // none: refused
  bool nullable = true;
};

class LoadRow : public testing::TestWithParam<RowCase> {};

// out starts with "kept\n" to show rows are appended, and that a refused row leaves out exactly as
// it was. The INT id 7 is always taken, so the row is "7\t" plus the field.
TEST_P(LoadRow, IsTheColumnsBytesOrRefused) {
  const RowCase& c = GetParam();
  const LoadColumn id{"id", LoadKind::Integer, false};
  const LoadColumn column{"c", c.kind, c.nullable};
  std::string out = "kept\n";
  const bool taken = AppendLoadRow(std::string("(7,") + c.tuple + ")", {&id, &column}, c.backslashes, out);
  ASSERT_EQ(taken, c.field.has_value()) << out;
  EXPECT_EQ(out, taken ? "kept\n7\t" + *c.field + "\n" : "kept\n");
}

using std::string_literals::operator""s;

// Strings: SQL \n becomes a newline, which the file writes as \\n. \% and \_ keep their backslash,
// which is doubled, and \q becomes q. The string '\\N' is written \\N so the file does not read it
// as NULL. Hex is padded on the left: 0xABC gives bytes 0A and BC, that is "\\n\xBC".
const RowCase kRows[] = {
    // Strings: both escapings, then the file's own escapes for tab, newline and backslash.
    {"backslash_escapes", LoadKind::Text, R"('a\'b\"c\0d\be\nf\rg\th\Zi\\j\%k\_l\qm''n')", true,
     "a'b\"c\0d\be\\nf\rg\\th\x1Ai\\\\j\\\\%k\\\\_lqm'n"s},
    {"no_backslash_escapes", LoadKind::Text, R"('C:\dir\''s')", false, R"(C:\\dir\\'s)"},
    {"raw_tab_newline", LoadKind::Binary, "'a\tb\nc\rd'", false, "a\\tb\\nc\rd"},
    {"a_string_N_is_no_null", LoadKind::Text, R"('\\N')", true, R"(\\N)"},
    {"empty", LoadKind::Text, "''", true, ""},
    {"string_into_number", LoadKind::Integer, "'12'", true, "12"},
    {"string_cut_short", LoadKind::Text, "'abc", true, std::nullopt},
    // NULL, where the column takes it.
    {"null", LoadKind::Temporal, "NULL", true, R"(\N)"},
    {"null_lower_case", LoadKind::Text, "null", true, R"(\N)"},
    {"null_into_not_null", LoadKind::Text, "NULL", true, std::nullopt, false},
    {"nullx_is_no_literal", LoadKind::Text, "NULLX", true, std::nullopt},
    // Hexadecimal: bytes, into binary columns only.
    {"hex", LoadKind::Binary, "0x5C090A00FF", true, "\\\\\\t\\n\0\xFF"s},
    {"hex_odd_digits", LoadKind::Binary, "0xABC", true, "\\n\xBC"},
    {"hex_into_text", LoadKind::Text, "0x41", true, std::nullopt},
    {"hex_into_integer", LoadKind::Integer, "0x41", true, std::nullopt},
    {"introducer", LoadKind::Binary, "_binary'x'", true, std::nullopt},
    // Numbers: as they stand where the column reads the text as the literal's value.
    {"integer", LoadKind::Integer, "-18446744073709551615", true, "-18446744073709551615"},
    {"integer_with_fraction", LoadKind::Integer, "1.5", true, std::nullopt},
    {"decimal", LoadKind::Decimal, "-12345678901234.123456", true, "-12345678901234.123456"},
    {"decimal_with_exponent", LoadKind::Decimal, "1e3", true, std::nullopt},
    {"float_exponent", LoadKind::Float, "-2.2250738585072014e-308", true, "-2.2250738585072014e-308"},
    {"float_negative_zero", LoadKind::Float, "-0", true, std::nullopt},
    {"float_negative_zero_fraction", LoadKind::Float, "-0.000e5", true, std::nullopt},
    {"year_four_digits", LoadKind::Year, "2155", true, "2155"},
    {"year_zero_four_digits", LoadKind::Year, "0000", true, "0000"},
    {"year_short", LoadKind::Year, "0", true, std::nullopt},
    {"number_into_text", LoadKind::Text, "5", true, std::nullopt},
    {"number_into_date", LoadKind::Temporal, "20240229", true, std::nullopt},
    {"number_into_blob", LoadKind::Binary, "5", true, std::nullopt},
    {"expression", LoadKind::Integer, "1+1", true, std::nullopt},
    {"function", LoadKind::Text, "NOW()", true, std::nullopt},
};

// Each instance is named after RowCase::name.
INSTANTIATE_TEST_SUITE_P(Cases, LoadRow, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<RowCase>& i) { return std::string(i.param.name); });

// The tuple must be one pair of parentheses holding exactly one comma-separated literal per
// column. A missing or extra value, a missing comma, text after the close and nested brackets are
// refused with out untouched. Spaces around the parts are allowed.
TEST(LoadRow, TakesOneLiteralPerColumnOnly) {
  const LoadColumn a{"a", LoadKind::Integer, true};
  const LoadColumn b{"b", LoadKind::Text, true};
  for (const char* tuple : {"(1)", "(1,'x',2)", "(1 'x')", "1,'x'", "(1,'x')x", "((1),'x')"}) {
    std::string out;
    EXPECT_FALSE(AppendLoadRow(tuple, {&a, &b}, true, out)) << tuple;
    EXPECT_EQ(out, "");
  }
  std::string out;
  EXPECT_TRUE(AppendLoadRow(" ( 1 , 'x' ) ", {&a, &b}, true, out));
  EXPECT_EQ(out, "1\tx\n");
}

// The table keeps its backticks and columns keeps the raw list, while names are unquoted. A head
// without a list gives empty names. IGNORE, REPLACE and an unclosed list are not split.
TEST(InsertHead, OnlyPlainInsertsSplit) {
  const std::optional<InsertHead> listed = SplitInsertHead("INSERT INTO `itens pedido`(id, `data venda`) VALUES");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->table, "`itens pedido`");
  EXPECT_EQ(listed->columns, "id, `data venda`");
  EXPECT_EQ(listed->names, (std::vector<std::string>{"id", "data venda"}));
  const std::optional<InsertHead> bare = SplitInsertHead("INSERT INTO t VALUES");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->table, "t");
  EXPECT_TRUE(bare->names.empty());
  for (const char* head : {"INSERT IGNORE INTO t(a) VALUES", "REPLACE INTO t(a) VALUES", "INSERT INTO t(a VALUES"})
    EXPECT_FALSE(SplitInsertHead(head)) << head;
}

}  // namespace
}  // namespace restore
