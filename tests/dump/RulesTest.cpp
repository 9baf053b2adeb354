// Pure rules of the writer: identifier quoting, the names text, percentages, FLOAT texts and companions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "dump/DumpTypes.h"
#include "dump/FloatText.h"
#include "dump/MySQLInfo.h"
#include "dump/NumberText.h"
#include "dump/Percent.h"

using dump::TMySQLInfo;
using dump::TObjectName;

namespace {

TEST(Rules, quotes_needed) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"", false},       {u"cidades", false}, {u"Codigo", false}, {u"a$b_1", false},       {u"data", false},
      {u"status", false}, {u"date", false},    {u"name", false},   {u"itens pedido", true}, {u"9lives", true},
      {u"a-b", true},     {u"ação", true},     {u"_x", true},      {u"desc", true},         {u"MOD", true},
      {u"Key", true},     {u"order", true},    {u"rows", true},    {u"rank", true},         {u"a`b", true},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(TMySQLInfo::QuotesNeeded(name), expected);
}

// What the server computes from FloatCompanion: mantissa * 512 + 256 + scale.
TEST(Rules, float_companion_decodes_exactly_or_throws) {
  const std::pair<const char*, float> cases[] = {
      {"0", 0.0f},
      {"8589934872", 1.0f},        // 2^24 * 512 + 256 + 24
      {"-8589934312", -1.0f},      // -2^24 * 512 + 256 + 24
      {"4294967575", 1.0f},        // the exponent one too high: 2^23 * 512 + 256 + 23
      {"17179868313", FLT_MAX},    // (2^25 - 2) * 512 + 256 - 103
      {"-17179868007", -FLT_MAX},  // -(2^25 - 2) * 512 + 256 - 103
      {"4504", 1.4e-45f},          // 8 * 512 + 256 + 152: the least subnormal
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    const float f = dump::FloatFromCompanion(text);
    EXPECT_EQ(f, value);
    EXPECT_FALSE(std::signbit(f) && value == 0);
  }
  // Not a whole number, beyond FLT_MAX, (2^25 + 1) * 2^-25 between two floats, a zero with a scale.
  for (const char* bad : {"", "1.5", "12a", "512", "17179869977", "257"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(dump::FloatFromCompanion(bad), dump::EDAError);
  }
}

// Without the scale, which the server's six-digit text tells.
TEST(Rules, float_mantissa_takes_its_scale_from_the_text) {
  struct Case {
    const char* mantissa;
    const char* text;
    float value;
  } cases[] = {
      {"0", "0", 0.0f},
      {"16777216", "1", 1.0f},
      {"8388608", "1", 1.0f},  // the exponent one too high
      {"-16777216", "-1", -1.0f},
      {"33554430", "3.40282e38", FLT_MAX},
      {"16777216", "1.4013e-45", 1.4e-45f},
      {"16777216", "16777200", 16777216.0f},
      {"17791998", "0.000000000123457", 1.2345679e-10f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mantissa);
    EXPECT_EQ(dump::FloatFromMantissa(c.mantissa, c.text), c.value);
  }
  // A text far from the value, a zero text, a mantissa longer than a float's.
  const std::pair<const char*, const char*> bad[] = {{"16777216", "1.5"}, {"16777216", "0"}, {"16777217", "1"}};
  for (const auto& [mantissa, text] : bad) {
    SCOPED_TRACE(std::string(mantissa) + " " + text);
    EXPECT_THROW(dump::FloatFromMantissa(mantissa, text), dump::EDAError);
  }
}

// What the server sends for these FLOAT values (MariaDB 10.11, read from a FLOAT column).
TEST(Rules, float_text_is_the_servers_six_digits) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {0.1f, "0.1"},
      {12345.25f, "12345.2"},  // ties go to the even digit
      {1234575.0f, "1234580"},
      {123456.5f, "123456"},
      {0.0009765625f, "0.000976562"},  // 2^-10
      {999999.5f, "1000000"},          // the rounding carries into a seventh digit
      {9999995.0f, "10000000"},
      {99999.95f, "100000"},
      {16777216.0f, "16777200"},
      {123456789.0f, "123457000"},
      {1e14f, "100000000000000"},  // the last positional exponent
      {1e15f, "1e15"},
      {1e-15f, "0.000000000000001"},  // the first
      {1e-16f, "1e-16"},
      {0.000015f, "0.000015"},
      {0.000030517578125f, "0.0000305176"},
      {-FLT_MAX, "-3.40282e38"},
      {FLT_MIN, "1.17549e-38"},
      {1.1754942e-38f, "1.17549e-38"},  // the greatest subnormal
      {1.4e-45f, "1.4013e-45"},         // the least
      {7.038530691851209e-26f, "7.03853e-26"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(dump::TFloatText(value).View(), text) << value;
}

// FloatValueSelect's numbers: f * 2^38 where that is whole and below 2^63, else "x" and the
// companion with the scale.
TEST(Rules, float_value_decodes_exactly_or_throws) {
  const std::pair<const char*, float> cases[] = {
      {"274877906944", 1.0f},
      {"-274877906944", -1.0f},
      {"8388608", 0.000030517578125f},       // 2^-15, the least
      {"9223371487098961920", 33554430.0f},  // (2^25 - 2) * 2^38, the greatest
      {"-9223371487098961920", -33554430.0f},
      {"x0", 0.0f},
      {"x8589934872", 1.0f},
      {"x4504", 1.4e-45f},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(dump::FloatFromValueSelect(text), value) << text;
  // Not a whole number; below the least (a rounded value), a bit beyond a float's, the server's
  // saturated cast, beyond a BIGINT.
  for (const char* bad : {"", "x", "-", "+274877906944", "1.5", "12a", "8388607", "274877906945", "9223372036854775807",
                          "-9223372036854775809", "27487790694400000000", "x512"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(dump::FloatFromValueSelect(bad), dump::EDAError);
  }
}

TEST(Rules, quote_identifier) {
  EXPECT_EQ(TMySQLInfo::QuoteIdentifier(u"cidades", false), u"cidades");
  EXPECT_EQ(TMySQLInfo::QuoteIdentifier(u"cidades", true), u"`cidades`");
  EXPECT_EQ(TMySQLInfo::QuoteIdentifier(u"a`b", false), u"`a``b`");
  EXPECT_EQ(TMySQLInfo::QuoteIdentifier(u"'x'", false), u"`'x'`");
  EXPECT_EQ(TMySQLInfo::QuoteIdentifier(u"", true), u"");
}

TEST(Rules, names_text_split_and_read_back) {
  struct Case {
    std::u16string text;
    std::vector<TObjectName> names;
    std::u16string readBack;
  } cases[] = {
      {u"  a ; b,, c ;", {{u"", u"a"}, {u"", u"b"}, {u"", u"c"}}, u"a,b,c"},
      {u"`itens pedido`", {{u"", u"itens pedido"}}, u"`itens pedido`"},
      {u"`a``b`", {{u"", u"a`b"}}, u"`a``b`"},
      {u"\"x\"", {{u"", u"x"}}, u"x"},
      {u"`a,b`", {{u"", u"`a"}, {u"", u"b`"}}, u"```a`,`b```"},
      {u"`db`.`t`", {{u"db", u"t"}}, u"db.t"},
      {u"db.t", {{u"db", u"t"}}, u"db.t"},
      {u"`x.y`", {{u"", u"x.y"}}, u"`x.y`"},
      {u"`my db`.`x.y`", {{u"my db", u"x.y"}}, u"`my db`.`x.y`"},
      {u" \t;, ", {}, u""},
  };
  for (const Case& c : cases) {
    const auto names = TMySQLInfo::NamesToList(c.text);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(TMySQLInfo::NamesFromList(names), c.readBack);
  }
}

TEST(Rules, percent_of_a_row) {
  const struct {
    int64_t recNo, rowCount;
    int percent;
  } cases[] = {{1, 1, 99},
               {1, 3, 33},
               {2, 3, 66},
               {3, 3, 99},
               {29, 100, 29},
               {53, 100, 52},
               {5, 3, 99},
               {1, 1000000000000, 0},
               {999999999999, 1000000000000, 99}};
  for (const auto& c : cases)
    EXPECT_EQ(dump::RowPercent(c.recNo, c.rowCount), c.percent) << c.recNo << "/" << c.rowCount;
#if LDBL_MANT_DIG == 64
  // Where long double is the 80-bit format, it is the reference.
  for (int64_t b = 1; b <= 1500; ++b)
    for (int64_t a = 1; a <= b; ++a) {
      const long double p = static_cast<long double>(a) / static_cast<long double>(b) * 100.0L;
      const int expected = static_cast<int>(p) > 99 ? 99 : static_cast<int>(p);
      ASSERT_EQ(dump::RowPercent(a, b), expected) << a << "/" << b;
    }
#endif
}

}  // namespace
