// A FLOAT read as its value alone: the text made from it is the server's own, and the dump writes
// what it wrote when it read the server's text and a companion. Floats of random bit patterns,
// ties of the six-digit rounding, the floats around every power of ten, every carry into one and
// the edges of the whole-number window, zeros, subnormals and FLT_MAX.
// TARVIX_FLOAT_FULL=1 makes it 10,000,000 random patterns and every tie (a minute per mode).
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dump/FloatProbe.h"
#include "dump/FloatText.h"
#include "dump/NumberText.h"
#include "dump/RowDigest.h"
#include "tests/dump/DumpFixture.h"

using namespace dumptest;

namespace {

class FloatText : public DumpTest {
 protected:
  std::string DatabasePrefix() const override { return "floattext"; }
};

bool Full() {
  const char* full = std::getenv("TARVIX_FLOAT_FULL");
  return full && std::string(full) == "1";
}

std::string Literal(float f) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, static_cast<double>(f)).ptr);
}

// Values whose exact decimal form has seven significant digits, the last a 5: m * 2^-k with m odd,
// and the integers n and n * 10 that end so. One in `stride` of each, signs alternating.
std::vector<std::string> TieInserts(int stride) {
  std::vector<std::string> sql;
  auto add = [&](const std::string& value, int64_t count) {
    sql.push_back("INSERT INTO r (f) SELECT IF(seq % 2, -1, 1) * " + value +
                  " FROM (SELECT CAST(seq AS SIGNED) AS seq FROM seq_0_to_" + std::to_string(count - 1) + "_step_" +
                  std::to_string(stride) + ") AS s");
  };
  add("(1000005 + 10 * seq)", (16777215 - 1000005) / 10 + 1);
  add("(1000005 + 10 * seq) * 10", (3355443 - 1000005) / 10 + 1);  // n * 5 < 2^24
  int64_t five = 1;
  for (int k = 1; k <= 10; ++k) {
    five *= 5;
    int64_t lo = (1000000 + five - 1) / five, hi = (10000000 - 1) / five;
    lo |= 1;
    if (hi % 2 == 0) --hi;
    add(std::to_string(lo) + " * POW(2, -" + std::to_string(k) + ") + seq * POW(2, 1 - " + std::to_string(k) + ")",
        (hi - lo) / 2 + 1);
  }
  return sql;
}

// The floats nearest to the decimal edges (10^x, where the rounding carries into 10^x) and to the
// edges of FloatValueSelect's window, and those around them, as exact literals.
std::string EdgeInsert() {
  std::vector<float> bases = {0x1p-15f, 0x1p25f, FLT_MIN, FLT_MAX, 16777216.0f};
  for (int x = -45; x <= 38; ++x) {
    const double power = std::pow(10.0, x);
    bases.push_back(static_cast<float>(power));
    bases.push_back(static_cast<float>(power * 0.9999995));
  }
  std::string sql = "INSERT INTO r (f) VALUES (0), (-1e-50), (7.038530691851209e-26), (-7.038530691851209e-26)";
  for (size_t i = 0; i < bases.size(); ++i) {
    float f = bases[i];
    for (int step = 0; step < 16 && std::isfinite(f); ++step) f = std::nextafter(f, 0.0f);
    for (int step = 0; step < 33 && std::isfinite(f); ++step, f = std::nextafter(f, INFINITY))
      sql += ", (" + Literal(i % 2 ? -f : f) + ")";
  }
  return sql;
}

TEST_P(FloatText, made_from_the_value_is_the_servers_text_and_the_literal_stays) {
  ASSERT_TRUE(dump::ServerPrintsFloatText(*connection_)) << "the test server does not print FLOATs so";
  const int patterns = Full() ? 10000000 : 100000;
  Setup("CREATE TABLE r (id INT AUTO_INCREMENT PRIMARY KEY, f FLOAT)");
  Setup(  // random bit patterns but NaN and the infinities (exponent 255)
      "INSERT INTO r (f) SELECT IF(b & 0x80000000, -1, 1) * IF(b >> 23 & 255 = 0, (b & 0x7FFFFF) * POW(2, -149),"
      " ((b & 0x7FFFFF) + 0x800000) * POW(2, CAST(b >> 23 & 255 AS SIGNED) - 150))"
      " FROM (SELECT CONV(LEFT(MD5(seq), 8), 16, 10) AS b FROM seq_1_to_" +
      std::to_string(patterns) + ") AS s WHERE b >> 23 & 255 <> 255");
  for (const std::string& sql : TieInserts(Full() ? 1 : 97)) Setup(sql);
  Setup(EdgeInsert());

  const std::string script = dir_ + "/r.sql";
  dump_.SetTableNames(u"r");
  dump_.BackupToFile(script);
  std::ifstream lines(script, std::ios::binary);

  db::TMyQuery q(connection_.get());
  q.UniDirectional = true;
  q.SetSQL("SELECT id, f, CAST(f AS DOUBLE), " + platform::Utf16ToUtf8(dump::FloatValueSelect(u"f")) + ", " +
           platform::Utf16ToUtf8(dump::FloatCompanion(u"f", false)) + " FROM r ORDER BY id");
  q.Open();
  dump::RowDigest digest;
  int64_t rows = 0, failures = 0, notShortest = 0, notReadBack = 0;
  std::string line;
  while (std::getline(lines, line) && !line.starts_with("INSERT")) {}
  for (; !q.Eof() && failures < 10; q.Next(), ++rows) {
    const std::string_view id = q.Fields(0).AsBytes(), server = q.Fields(1).AsBytes(), exact = q.Fields(2).AsBytes();
    double d = 0;
    std::from_chars(exact.data(), exact.data() + exact.size(), d);
    const auto f = static_cast<float>(d);
    const dump::TFloatText made(f);
    const float value = dump::FloatFromValueSelect(q.Fields(3).AsBytes());
    dump::TRowBuffer before, now;  // the literal as the companion read wrote it, and as now
    dump::AppendFloatText(before, server, dump::FloatFromMantissa(q.Fields(4).AsBytes(), server));
    dump::AppendFloatText(now, dump::TFloatText(value), value);
    const std::string expected =
        "INSERT INTO r(id, f) VALUES (" + std::string(id) + "," + std::string(now.View()) + ");\r";
    if (made.View() != server || value != f || now.View() != before.View() || line != expected) {
      ++failures;
      ADD_FAILURE() << "exact " << exact << ": server text " << server << ", made " << made.View() << "; value read "
                    << value << "; literal before " << before.View() << ", now " << now.View() << "; script line "
                    << line;
    }
    char shortest[32];
    notShortest += server != std::string_view(shortest, std::to_chars(shortest, shortest + 32, f).ptr);
    notReadBack += now.View() != server;
    const dump::RowValue values[] = {id, server};
    digest.AddRow(values);
    std::getline(lines, line);
  }
  EXPECT_EQ(failures, 0);
  if (failures) return;
  EXPECT_TRUE(q.Eof());
  // The digest of a run's manifest is over the server's texts, as before.
  EXPECT_EQ(dump_.Digest().Value(), digest.Value());
  EXPECT_EQ(dump_.Digest().Rows(), static_cast<uint64_t>(rows));
  std::cout << rows << " floats, " << notShortest << " of them with a server text that is not the shortest, "
            << notReadBack << " written otherwise as it does not read back\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, FloatText, ::testing::Values(false, true), ModeName);

}  // namespace
