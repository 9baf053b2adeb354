/*
 * Tests TIniFile reading an Admin.ini that test::ExecutableFolderTest places in a per-test
 * executable folder. Each case writes the text with WriteAdminIni, builds a TIniFile on
 * AdminIniPath() and reads it through ReadString, ReadInteger or HoldsControlCharacters.
 * Parameterised tables pin down the string rules (name case, trimming, quotes, comments,
 * duplicates, line endings, raw bytes) and the integer rules (decimal, hex, 32-bit range, default
 * on rejection). Fixed tests cover a very large file, control characters, a file that does not
 * exist, and a reader keeping the contents it loaded when built.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/AppPaths.h"
#include "tests/platform/TempFolder.h"

using namespace std::string_literals;

namespace platform {
namespace {

// A default unlike any real value, so a row can tell "not found" apart from "found but empty".
constexpr const char* kDefault = "<default>";

struct StringCase {
  const char* name;
  // std::string, so that rows built with the s literal can hold an embedded zero byte.
  std::string file;
  const char* section;
  const char* key;
  std::string expected;
};

class IniReadString : public test::ExecutableFolderTest, public testing::WithParamInterface<StringCase> {};

TEST_P(IniReadString, FindsValueOrDefault) {
  const StringCase& c = GetParam();
  WriteAdminIni(c.file);
  const TIniFile ini(AdminIniPath());
  EXPECT_EQ(ini.ReadString(c.section, c.key, kDefault), c.expected);
}

// Section and key names compare without regard to case. Blanks around names and values are
// trimmed, but kept inside a matching outer quote pair, and only that pair is removed. A ';'
// starts a comment only at the beginning of a line. The first occurrence of a key wins, and a
// repeated section adds no keys, while a different section after it is read again. Keys before any
// section are ignored. A byte order mark, CRLF and a last line without an end are accepted. Other
// bytes, zero and inner CR included, are kept.
INSTANTIATE_TEST_SUITE_P(
    IniFile, IniReadString,
    testing::Values(StringCase{"SectionAndKeyInOtherCase", "[Local]\nPorta=3307\n", "LOCAL", "pORTA", "3307"},
                    StringCase{"AbsentKey", "[LOCAL]\nPORTA=3307\n", "LOCAL", "BANCO", kDefault},
                    StringCase{"AbsentSection", "[LOCAL]\nPORTA=3307\n", "REMOTO", "PORTA", kDefault},
                    StringCase{"KeyOfAnotherSection", "[A]\nK=1\n[B]\n", "B", "K", kDefault},
                    StringCase{"PresentEmpty", "[LOCAL]\nSERVIDOR=\n", "LOCAL", "SERVIDOR", ""},
                    StringCase{"PresentBlank", "[LOCAL]\nSERVIDOR=  \t\n", "LOCAL", "SERVIDOR", ""},
                    StringCase{"BlanksAroundEquals", "[S]\n \t NOME \t=  Loja do Centro \t\n", "S", "NOME",
                               "Loja do Centro"},
                    StringCase{"SplitAtFirstEquals", "[S]\nFILTRO=a=b\n", "S", "FILTRO", "a=b"},
                    StringCase{"DoubleQuotesKeepInnerBlanks", "[S]\nK=\"  a;b  \"\n", "S", "K", "  a;b  "},
                    StringCase{"SingleQuotes", "[S]\nK='x'\n", "S", "K", "x"},
                    StringCase{"EmptyQuotes", "[S]\nK=\"\"\n", "S", "K", ""},
                    StringCase{"MismatchedQuotesKept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
                    StringCase{"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
                    StringCase{"OnlyOuterPairRemoved", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
                    StringCase{"SemicolonInValueKept", "[S]\nK=a ; b\n", "S", "K", "a ; b"},
                    StringCase{"CommentedKey", "[S]\n;K=old\n  ; K=older\nK=new\n", "S", "K", "new"},
                    StringCase{"OnlyCommented", "[S]\n;K=old\n", "S", "K", kDefault},
                    StringCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "v"},
                    StringCase{"CrLf", "[S]\r\nA=1\r\nK=v\r\n", "S", "K", "v"},
                    StringCase{"LastLineWithoutEnd", "[S]\nK=v", "S", "K", "v"},
                    StringCase{"DuplicateKeyFirstWins", "[S]\nK=first\nk=second\n", "S", "K", "first"},
                    StringCase{"DuplicateSectionFirstWins", "[S]\nK=first\n[T]\n[s]\nK=second\n", "S", "K", "first"},
                    StringCase{"DuplicateSectionIgnoredEntirely", "[S]\nA=1\n[S]\nK=second\n", "S", "K", kDefault},
                    StringCase{"KeyOutsideSectionIgnored", "K=stray\n[S]\nA=1\n", "S", "K", kDefault},
                    StringCase{"LineWithoutEqualsIgnored", "[S]\nK\nK=v\n", "S", "K", "v"},
                    StringCase{"SectionNameTrimmed", "[  LOCAL \t]\nK=v\n", "LOCAL", "K", "v"},
                    StringCase{"IndentedSection", "  [S]\nK=v\n", "S", "K", "v"},
                    StringCase{"NonAsciiBytesUnchanged", "[S]\nCIDADE=S\xC3\xA3o Bento\xFF\n", "S", "CIDADE",
                               "S\xC3\xA3o Bento\xFF"},
                    StringCase{"ProgrammedHour", "[PROGRAMACAO]\nhoraprog=08:30\n", "programacao", "HORAPROG", "08:30"},
                    StringCase{"DuplicateKeyFarApartFirstWins", "[S]\nK=first\nA=1\nB=2\n kEy = third\nK=last\n", "S",
                               "K", "first"},
                    StringCase{"RepeatedSectionAddsNoKeys", "[S]\nA=1\n[T]\nA=2\n[s]\nA=3\nB=4\n", "S", "B", kDefault},
                    StringCase{"SameKeyInOtherSection", "[S]\nA=1\n[T]\nA=2\n[s]\nA=3\n", "T", "A", "2"},
                    StringCase{"SectionAfterARepeatedOneReadAgain", "[S]\n[S]\nA=1\n[U]\nA=5\n", "U", "A", "5"},
                    StringCase{"ZeroByteKept", "[LOCAL]\nBANCO=loja\0x\n"s, "LOCAL", "BANCO", "loja\0x"s},
                    StringCase{"InnerCarriageReturnKept", "[S]\nK=a\rb\r\n", "S", "K", "a\rb"}),
    [](const auto& row) { return std::string(row.param.name); });

struct IntegerCase {
  const char* name;
  const char* value;
  int expected;
};

// Differs from every value the table expects to be parsed, including the negative ones.
constexpr int kIntDefault = -77;

class IniReadInteger : public test::ExecutableFolderTest, public testing::WithParamInterface<IntegerCase> {};

TEST_P(IniReadInteger, ParsesOrGivesDefault) {
  WriteAdminIni("[S]\nN="s + GetParam().value + "\n");
  const TIniFile ini(AdminIniPath());
  EXPECT_EQ(ini.ReadInteger("S", "N", kIntDefault), GetParam().expected);
}

// Blanks and quotes are removed first, as for strings. Then plain decimal with an optional minus,
// or hex after 0x, 0X or $ with no sign, must fill the whole value and fit in int; anything else
// gives the default. For example, 0x7FFFFFFF (2147483647) is accepted, while 0x80000000
// (2147483648) gives the default instead of wrapping to INT_MIN.
INSTANTIATE_TEST_SUITE_P(
    IniFile, IniReadInteger,
    testing::Values(IntegerCase{"Decimal", "3307", 3307}, IntegerCase{"LeadingZeros", "007", 7},
                    IntegerCase{"Negative", "-5", -5}, IntegerCase{"Zero", "0", 0},
                    IntegerCase{"HexLowerPrefix", "0x1F", 31}, IntegerCase{"HexUpperPrefix", "0X1f", 31},
                    IntegerCase{"HexDollar", "$1f", 31}, IntegerCase{"HexMaximum", "0x7FFFFFFF", INT_MAX},
                    IntegerCase{"Maximum", "2147483647", INT_MAX}, IntegerCase{"Minimum", "-2147483648", INT_MIN},
                    IntegerCase{"BlanksTrimmed", "  12 \t", 12}, IntegerCase{"Quoted", "\"12\"", 12},
                    IntegerCase{"Letters", "abc", kIntDefault}, IntegerCase{"Empty", "", kIntDefault},
                    IntegerCase{"TrailingText", "12abc", kIntDefault}, IntegerCase{"InnerBlank", "1 2", kIntDefault},
                    IntegerCase{"Overflow", "2147483648", kIntDefault},
                    IntegerCase{"Underflow", "-2147483649", kIntDefault},
                    IntegerCase{"HugeOverflow", "99999999999999999999", kIntDefault},
                    IntegerCase{"HexOverflow", "0x80000000", kIntDefault}, IntegerCase{"PlusSign", "+5", kIntDefault},
                    IntegerCase{"MinusOnly", "-", kIntDefault}, IntegerCase{"PrefixOnly", "0x", kIntDefault},
                    IntegerCase{"DollarOnly", "$", kIntDefault}, IntegerCase{"NegativeHex", "-0x1F", kIntDefault},
                    IntegerCase{"HexAfterPrefixSign", "0x-1F", kIntDefault},
                    IntegerCase{"BadHexDigit", "$1G", kIntDefault}, IntegerCase{"Fraction", "1.5", kIntDefault}),
    [](const auto& row) { return std::string(row.param.name); });

class IniFileRead : public test::ExecutableFolderTest {};

TEST_F(IniFileRead, ManyKeysAndSectionsWithDuplicatesKeepTheFirst) {
  // Every key twice (again in other case) and every section twice: each lookup still finds the
  // first value. A reader that compares each name with all before it takes minutes here.
  constexpr int kCount = 100000;
  // Section S gets K0..K99999 with value i, then the same keys in lower case with "again". After
  // that come sections T0..T99999 twice: the first round holds V=i and the second V=again.
  std::string text = "[S]\n";
  for (int i = 0; i < kCount; ++i)
    text.append("K").append(std::to_string(i)).append("=").append(std::to_string(i)).append("\n");
  for (int i = 0; i < kCount; ++i) text.append("k").append(std::to_string(i)).append("=again\n");
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kCount; ++i)
      text.append("[T")
          .append(std::to_string(i))
          .append("]\nV=")
          .append(round ? "again" : std::to_string(i))
          .append("\n");
  WriteAdminIni(text);
  const TIniFile ini(AdminIniPath());
  int wrong = 0;
  // Each i checks a key lookup and a section lookup. The default -1 never equals a valid i, so a
  // failed lookup also counts as wrong.
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    // The bool comparison adds 1 for each mismatch, so one EXPECT covers all 200000 lookups.
    wrong += ini.ReadInteger("s", std::string("K").append(n), -1) != i;
    wrong += ini.ReadInteger(std::string("t").append(n), "v", -1) != i;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(IniFileRead, ValuesWithControlCharactersAreKeptWholeAndDetected) {
  WriteAdminIni(
      "[LOCAL]\n"
      "BANCO=loja\0x\n"
      "SERVIDOR=srv\tb\n"
      "DEL=a\x7f\n"
      "CR=a\rb\n"
      "PORTA=3306\n"
      "CIDADE=S\xC3\xA3o\n"
      "TRIMMED=\t loja \t\n"
      "QUOTED=\" loja \"\n"s);
  const TIniFile ini(AdminIniPath());
  // The value comes back whole, with the zero byte and the x after it, not cut at the zero.
  EXPECT_EQ(ini.ReadString("LOCAL", "BANCO", ""), "loja\0x"s);
  // Zero, tab, DEL (0x7f) and an inner CR all count; the section and key are matched without
  // regard to case here too.
  for (const char* key : {"BANCO", "servidor", "DEL", "CR"})
    EXPECT_TRUE(ini.HoldsControlCharacters("local", key)) << key;
  // UTF-8 bytes are not control characters. TRIMMED's tabs are trimmed before the check, blanks
  // inside quotes are not control characters, and an absent key gives false.
  for (const char* key : {"PORTA", "CIDADE", "TRIMMED", "QUOTED", "ABSENT"})
    EXPECT_FALSE(ini.HoldsControlCharacters("LOCAL", key)) << key;
  EXPECT_FALSE(ini.HoldsControlCharacters("OTHER", "BANCO"));
}

TEST_F(IniFileRead, LocalConnectionSection) {
  WriteAdminIni(
      "[LOCAL]\r\n"
      "PORTA=3307\r\n"
      "SERVIDOR=\r\n"
      "BANCO=loja\r\n"
      "DIRECT=S\r\n"
      "\r\n"
      "[PROGRAMACAO]\r\n"
      "horaprog=08:30\r\n");
  const TIniFile ini(AdminIniPath());
  EXPECT_EQ(ini.ReadInteger("LOCAL", "PORTA", 3306), 3307);
  // A key that is present but empty gives the empty string, not the default.
  EXPECT_EQ(ini.ReadString("LOCAL", "SERVIDOR", "localhost"), "");
  // The empty value does not parse as an integer, so the default 9 comes back.
  EXPECT_EQ(ini.ReadInteger("LOCAL", "SERVIDOR", 9), 9);
  EXPECT_EQ(ini.ReadString("LOCAL", "BANCO", ""), "loja");
  EXPECT_EQ(ini.ReadString("LOCAL", "DIRECT", "N"), "S");
  // HORAPROG exists only under PROGRAMACAO, so the lookup in LOCAL gives the default.
  EXPECT_EQ(ini.ReadString("LOCAL", "HORAPROG", "none"), "none");
  EXPECT_EQ(ini.ReadString("PROGRAMACAO", "HoraProg", ""), "08:30");
}

// Nothing is written, so Admin.ini does not exist; the reader is still built, and every read gives
// its default.
TEST_F(IniFileRead, MissingFileGivesDefaults) {
  const TIniFile ini(AdminIniPath());
  EXPECT_EQ(ini.ReadString("LOCAL", "BANCO", "padrao"), "padrao");
  EXPECT_EQ(ini.ReadInteger("LOCAL", "PORTA", 3306), 3306);
}

// The file is read when the reader is built: rewriting the file afterwards leaves what before
// returns unchanged.
TEST_F(IniFileRead, EachReaderSeesTheFileAsItWasWhenBuilt) {
  WriteAdminIni("[LOCAL]\nBANCO=antigo\n");
  const TIniFile before(AdminIniPath());
  WriteAdminIni("[LOCAL]\nBANCO=novo\n");
  const TIniFile after(AdminIniPath());
  EXPECT_EQ(before.ReadString("LOCAL", "BANCO", ""), "antigo");
  EXPECT_EQ(after.ReadString("LOCAL", "BANCO", ""), "novo");
}

}  // namespace
}  // namespace platform
