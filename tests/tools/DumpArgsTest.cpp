// tarvix-dump's command line: the --tables list and the read time-out.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/TextEncoding.h"
#include "tools/DumpArgs.h"

namespace tools {
namespace {

struct TablesCase {
  const char* name;
  const char* text;
  std::vector<std::string> expected;  // "db.name" or "name", bare
};

void PrintTo(const TablesCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Flat(const std::vector<dump::TObjectName>& names) {
  std::vector<std::string> out;
  for (const dump::TObjectName& n : names)
    out.push_back(n.database.empty() ? platform::Utf16ToUtf8(n.name)
                                     : platform::Utf16ToUtf8(n.database) + "." + platform::Utf16ToUtf8(n.name));
  return out;
}

class TablesList : public ::testing::TestWithParam<TablesCase> {};

TEST_P(TablesList, SplitsOutsideBackQuotesOnly) {
  EXPECT_EQ(Flat(ParseTableList(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TablesList,
    ::testing::Values(TablesCase{"CommaAndSemicolon", "a, b ;c", {"a", "b", "c"}},
                      TablesCase{"EmptyPiecesDropped", " a,, ;b, ", {"a", "b"}},
                      TablesCase{"CommaInsideBackQuotes", "`a,b`", {"a,b"}},
                      TablesCase{"SemicolonInsideBackQuotes", "`a;b`,c", {"a;b", "c"}},
                      TablesCase{"DoubledBackQuote", "`x``y`", {"x`y"}},
                      TablesCase{"DoubledBackQuoteBeforeComma", "`x``,y`,z", {"x`,y", "z"}},
                      TablesCase{"OnlyABackQuote", "````", {"`"}},
                      TablesCase{"DatabaseAndTable", "loja.clientes", {"loja.clientes"}},
                      TablesCase{"QuotedPartsWithDotAndComma", "`my.db`.`t,1`, u", {"my.db.t,1", "u"}},
                      TablesCase{"NonAscii", "`preços,ação`", {"preços,ação"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TablesList, AnUnclosedBackQuoteIsAUsageError) {
  for (const char* text : {"`a,b", "a`b", "`x``", "`a`b`", "a,`b"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseTableList(text), std::invalid_argument);
    EXPECT_THROW(ParseDumpArgs({"--tables", text, "--output", "x.sql"}), std::invalid_argument);
  }
  EXPECT_THROW(ParseDumpArgs({"--tables", " , ", "--output", "x.sql"}), std::invalid_argument) << "no name at all";
}

TEST(DumpArgsReadTimeout, DefaultGivenAndRefused) {
  EXPECT_EQ(ParseDumpArgs({"--tables", "t", "--output", "x.sql"}).readTimeout, 600);
  const DumpArgs a = ParseDumpArgs({"--tables", "`a,b`", "--output", "x.sql", "--read-timeout", "30"});
  EXPECT_EQ(a.readTimeout, 30);
  EXPECT_EQ(Flat(a.tableList), std::vector<std::string>{"a,b"});
  for (const char* bad : {"0", "-1", "abc", "86401", "5s"})
    EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--read-timeout", bad}), std::invalid_argument) << bad;
}

TEST(DumpArgsThreads, DefaultGivenAndRefused) {
  const std::vector<std::string> all = {"--all", "--database", "d", "--output-dir", "o"};
  EXPECT_EQ(ParseDumpArgs(all).threads, 1);
  std::vector<std::string> args = all;
  args.insert(args.end(), {"--threads", "4"});
  EXPECT_EQ(ParseDumpArgs(args).threads, 4);
  for (const char* bad : {"0", "-1", "abc", "65", "2x", ""}) {
    args = all;
    args.insert(args.end(), {"--threads", bad});
    EXPECT_THROW(ParseDumpArgs(args), std::invalid_argument) << bad;
  }
  EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--threads", "2"}), std::invalid_argument)
      << "one table's script is read by one connection";
}

TEST(DumpArgsCompress, OnlyWithAll) {
  std::vector<std::string> args = {"--all", "--database", "d", "--output-dir", "o"};
  EXPECT_FALSE(ParseDumpArgs(args).compress);
  args.push_back("--compress");
  EXPECT_TRUE(ParseDumpArgs(args).compress);
  EXPECT_THROW(ParseDumpArgs({"--tables", "t", "--output", "x.sql", "--compress"}), std::invalid_argument);
}

}  // namespace
}  // namespace tools
