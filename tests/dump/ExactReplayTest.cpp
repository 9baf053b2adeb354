// Values whose server text alone does not replay as the same value: each table is dumped,
// replayed into a copy and compared in hexadecimal, and the literals that carry it are checked.
#include "access/MySQLError.h"
#include "tests/dump/ReplayFixture.h"

using namespace dumptest;

namespace {

class Exact : public ReplayTest {
 protected:
  std::string DatabasePrefix() const override { return "exact"; }

  // The value list of a table's only row.
  static std::string ValuesOf(const std::string& script) {
    const size_t start = script.find(") VALUES (");
    const size_t end = script.find(");\r\n", start);
    if (start == std::string::npos || end == std::string::npos) return "<no row> " + script;
    return script.substr(start + 10, end - start - 10);
  }
  std::string SessionTimeZone() {
    db::TMyQuery q(connection_.get());
    q.SetSQL("SELECT @@session.time_zone");
    q.Open();
    return q.Fields(0).AsString();
  }
};

TEST_P(Exact, float_and_wide_double_values_come_back) {
  Setup("CREATE TABLE n (id INT, f FLOAT, fu FLOAT UNSIGNED, f2 FLOAT(10,2), d DOUBLE, dw DOUBLE(200,0))");
  Setup(
      "INSERT INTO n VALUES (1, 16777216, 16777217, 1234567.89, 0.1, 1e100), (2, 0.1, 0, 0.125, 1.5e300, 1e65),"
      " (3, 3.4028234e38, 3.4028234e38, -0.5, -2.2250738585072014e-308, -1e200), (4, -3.4028234e38, 1e-45, 0, 0, "
      "1.5e40),"
      " (5, 1.17549435e-38, 123456.789, 99999.99, 1e-300, 123456789012345678), (6, -0.0, NULL, NULL, NULL, NULL),"
      " (7, 0.3, 1e20, 1.005, 5e-324, 0)");
  RoundTrip("n");

  struct Case {
    const char* type;
    const char* value;
    std::string literal;
  } cases[] = {
      {"FLOAT", "0.1", "0.1"},                             // the server's text where it is exact
      {"FLOAT", "16777216", "16777216"},                   // six digits would read 16777200
      {"FLOAT", "123456.789", "123456.79"},                // the shortest exact text
      {"FLOAT", "3.4028234e38", "3.4028234663852886e38"},  // the shortest reads beyond FLT_MAX
      {"FLOAT", "-3.4028234e38", "-3.4028234663852886e38"},
      // The shortest, 7.038531e-26, reads as the next float through a double.
      {"FLOAT", "7.038530691851209e-26", "7.038530691851209e-26"},
      {"FLOAT", "-7.038530691851209e-26", "-7.038530691851209e-26"},
      {"FLOAT", "1.401298464324817e-45", "1.4013e-45"},      // the least subnormal
      {"FLOAT", "1.1754942106924411e-38", "1.1754942e-38"},  // the greatest subnormal
      {"FLOAT", "-1e-50", "0"},                              // a negative zero, as ever
      {"FLOAT", "1e20", "1e20"},
      {"FLOAT", "0.0000000001234567864605296", "1.2345679e-10"},
      {"FLOAT(12,3)", "0.1", "0.100"},
      {"FLOAT(12,3)", "12345.678", "12345.678"},
      {"FLOAT UNSIGNED", "16777217", "16777216"},
      {"DOUBLE(200,0)", "1e100", "1" + std::string(100, '0') + "e0"},
      {"DOUBLE(200,0)", "1e64", "1" + std::string(64, '0')},  // a DECIMAL literal still holds it
      {"DOUBLE", "1e100", "1e100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    Exec("CREATE OR REPLACE TABLE v (c " + std::string(c.type) + ")");
    Exec("INSERT INTO v VALUES (" + std::string(c.value) + ")");
    EXPECT_EQ(ValuesOf(Dump("v")), c.literal);
  }
}

// Floats of every exponent, sign and mantissa, subnormals among them: bit patterns from CRC32.
TEST_P(Exact, floats_of_random_bit_patterns_come_back) {
  Setup("CREATE TABLE r (id INT, f FLOAT)");
  Setup(
      "INSERT INTO r SELECT seq, IF(b & 0x80000000, -1, 1) * IF(b >> 23 & 255 = 0, (b & 0x7FFFFF) * POW(2, -149),"
      " ((b & 0x7FFFFF) + 0x800000) * POW(2, CAST(b >> 23 & 255 AS SIGNED) - 150))"
      " FROM (SELECT seq, CRC32(seq) AS b FROM seq_1_to_20000) AS s WHERE b >> 23 & 255 <> 255");
  RoundTrip("r");
}

TEST_P(Exact, timestamps_come_back_in_any_zone_across_daylight_saving) {
  Setup("CREATE TABLE t (id INT, ts TIMESTAMP NULL, ts6 TIMESTAMP(6) NULL, dt DATETIME)");
  // Both instants read 2018-02-17 23:30:00 in Sao Paulo, where that hour repeated.
  Setup(  // in the test server's zone, UTC
      "INSERT INTO t VALUES (1, '2018-02-18 01:30:00', '2018-02-18 01:30:00.250000',"
      " '2018-02-17 23:30:00'), (2, '2018-02-18 02:30:00', '2018-02-18 02:30:00.500000', '2018-02-17 23:30:00'),"
      " (3, '0000-00-00 00:00:00', NULL, NULL), (4, NULL, '2038-01-19 03:14:07.999999', '2000-01-01')");
  Setup("CREATE TABLE vazia (ts TIMESTAMP)");
  Exec("SET time_zone = 'America/Sao_Paulo'");
  ClientSettings tokyo;
  tokyo.timeZone = "Asia/Tokyo";
  const std::string script = RoundTrip("t", tokyo);
  EXPECT_EQ(SessionTimeZone(), "America/Sao_Paulo");

  const std::string open =
      std::string(kPrologue) + "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\r\n/*!40103 SET TIME_ZONE='+00:00' */;\r\n";
  const std::string close = "\r\n/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\r\n" + std::string(kEpilogue);
  EXPECT_EQ(
      script,
      open +
          "INSERT INTO t(id, ts, ts6, dt) VALUES (1,'2018-02-18 01:30:00','2018-02-18 01:30:00.250000',"
          "'2018-02-17 23:30:00');\r\n"
          "INSERT INTO t(id, ts, ts6, dt) VALUES (2,'2018-02-18 02:30:00','2018-02-18 02:30:00.500000',"
          "'2018-02-17 23:30:00');\r\n"
          "INSERT INTO t(id, ts, ts6, dt) VALUES (3,'0000-00-00 00:00:00',NULL,NULL);\r\n"
          "INSERT INTO t(id, ts, ts6, dt) VALUES (4,NULL,'2038-01-19 03:14:07.999999','2000-01-01 00:00:00');\r\n" +
          close);
  // An empty table has the zone lines too, without the empty line that follows rows.
  EXPECT_EQ(Dump("vazia"), open + close.substr(2));
  // A failure mid-table gives the session its zone back.
  dump_.OnBackupProgress = [](dump::TDADump*, const std::u16string&, int32_t, int32_t, int32_t percent) {
    if (percent == 25) throw std::runtime_error("stop");
  };
  EXPECT_THROW(Dump("t"), std::runtime_error);
  EXPECT_EQ(SessionTimeZone(), "America/Sao_Paulo");
}

TEST_P(Exact, a_non_utf8_connection_sends_names_and_writes_the_script_in_its_charset) {
  Setup(
      "CREATE TABLE `preço` (id INT, `descrição` VARCHAR(40) CHARACTER SET latin1, nome VARCHAR(40),"
      " txt TEXT CHARACTER SET latin1)");
  Setup("INSERT INTO `preço` VALUES (1, 'ação', 'ação', 'São'), (2, 'a\\'b', 'emoji 😀 ł', NULL), (3, NULL, 'x', 'ü')");
  Setup("CREATE TABLE `日本` (id INT)");
  connection_->Close();
  connection_->Options.Charset = "latin1";
  connection_->Open();
  ClientSettings latin1;
  latin1.charset = "latin1";
  const std::string script = RoundTrip("preço", latin1);
  // Head and latin1 values in latin1; characters latin1 lacks are carried in their own set.
  EXPECT_NE(script.find("INSERT INTO `pre\xE7o`(id, `descri\xE7\xE3o`, nome, txt) VALUES (1,'a\xE7\xE3o',"
                        "_utf8mb4 0x61C3A7C3A36F,'S\xE3o');\r\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("VALUES (2,'a\\'b',_utf8mb4 0x656D6F6A6920F09F988020C582,NULL);"), std::string::npos);
  EXPECT_NE(script.find("VALUES (3,NULL,'x','\xFC');"), std::string::npos);

  try {
    Dump("日本");
    ADD_FAILURE();
  } catch (const dump::EDAError& e) {
    EXPECT_STREQ(e.what(), "\"日本\" cannot be sent in the connection's character set latin1");
  }
  // The whole database: names read back from the server in latin1.
  Setup("DROP TABLE `日本`");
  const std::string all = Dump("");
  EXPECT_NE(all.find("INSERT INTO `pre\xE7o`("), std::string::npos);
}

TEST_P(Exact, legacy_charset_values_come_back_byte_for_byte) {
  // Codes that the way through utf8mb4 turns into '?' or into another code.
  Setup(
      "CREATE TABLE l (id INT, big5 VARCHAR(10) CHARACTER SET big5, sjis VARCHAR(10) CHARACTER SET sjis,"
      " cp932 VARCHAR(10) CHARACTER SET cp932, euckr TEXT CHARACTER SET euckr, gbk CHAR(4) CHARACTER SET gbk,"
      " cp1251 VARCHAR(10) CHARACTER SET cp1251, koi8r VARCHAR(10) CHARACTER SET koi8r,"
      " e ENUM('x', 'y') CHARACTER SET big5)");
  Setup(
      "INSERT INTO l VALUES (1, _big5 0xA3E1, _sjis 0x8790, _cp932 0x8790, _euckr 0xC9A1, _gbk 0xA140, _cp1251 0x98,"
      " _koi8r 0xF0D2C9D7C5D4, 'x'), (2, 'abc', _sjis 0x615C62, 'a''b', 'x\\\\y', 'ab', 'q', 'z', 'y'),"
      " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  for (const bool useUnicode : {false, true}) {
    SCOPED_TRACE(useUnicode ? "use unicode" : "system settings");
    connection_->Close();
    connection_->Options.UseUnicode = useUnicode;
    connection_->Open();
    ClientSettings client;
    client.utf16 = useUnicode;
    const std::string script = RoundTrip("l", client);
    if (useUnicode) continue;
    EXPECT_NE(script.find("VALUES (1,_big5 0xA3E1,_sjis 0x8790,_cp932 0x8790,_euckr 0xC9A1,_gbk 0xA140,_cp1251 0x98,"
                          "_koi8r 0xF0D2C9D7C5D4,'x');"),
              std::string::npos)
        << script;
    // ASCII stays as it is, but for the backslash that sjis reads as the yen sign.
    EXPECT_NE(script.find("VALUES (2,'abc',_sjis 0x615C62,'a\\'b','x\\\\y','ab','q','z','y');"), std::string::npos);
  }
}

TEST_P(Exact, the_enum_error_value_comes_back_as_index_0) {
  Setup("CREATE TABLE e (id INT, e ENUM('a', ''), q ENUM('', '''', 'b'), plain ENUM('a', 'b'))");
  Setup(
      "INSERT IGNORE INTO e VALUES (1, 'a', '''', 'a'), (2, '', '', 'b'), (3, 'zz', 'zz', 'zz'), (4, NULL, NULL, "
      "NULL)");
  const std::string script = RoundTrip("e");
  EXPECT_NE(script.find("VALUES (2,'','','b');"), std::string::npos) << script;
  EXPECT_NE(script.find("VALUES (3,0,0,'');"), std::string::npos);  // no empty member: '' is the error value
}

TEST_P(Exact, the_backslash_free_mode_replays_with_the_plain_client) {
  Setup("CREATE TABLE b (id INT, v VARCHAR(20), t TEXT, vb VARBINARY(20), bits BIT(16))");
  Setup("INSERT INTO b VALUES (1, 'a\\0b', 'c\\r\\nd', 0x00FF, 0x0100), (2, 'a\\rb\\nc', 'x\\'y\\\\', 0x0D0A, b'1')");
  Exec("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
  connection_->SetCheckBackslashes(true);
  const std::string script = RoundTrip("b");
  EXPECT_NE(script.find("VALUES (1,_utf8mb4 0x610062,_utf8mb4 0x630D0A64,0x00FF,0x0100);"), std::string::npos)
      << script;
  EXPECT_NE(script.find("VALUES (2,'a\rb\nc','x''y\\',0x0D0A,0x0001);"), std::string::npos) << script;
}

INSTANTIATE_TEST_SUITE_P(Modes, Exact, ::testing::Values(false, true), ModeName);

}  // namespace
