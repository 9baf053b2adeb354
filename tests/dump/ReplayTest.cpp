// Round trips: a script replayed by the standard client, without options that relax its reading,
// into a fresh table recreates every row of every column type exactly, under each setting that
// changes the literals.
#include <functional>

#include "tests/dump/ReplayFixture.h"

using namespace dumptest;

namespace {

// The column list shared by the table's definition covers numeric, temporal, bit, character, enum,
// set, binary, blob, JSON, geometry and latin1 columns; the id primary key is the first column,
// which is what Image orders rows by when comparing.
const char* kColumns =
    "id INT PRIMARY KEY, i TINYINT, u BIGINT UNSIGNED, d DECIMAL(20,6), f FLOAT, g DOUBLE, y YEAR,"
    " dt DATE, tm TIME(6), dtm DATETIME(3), ts TIMESTAMP NULL, b BIT(12), c CHAR(5), v VARCHAR(100),"
    " lv VARCHAR(400), vb VARCHAR(20) COLLATE utf8mb4_bin, e ENUM('a','ção'), s SET('x','y','z'),"
    " bi BINARY(4), vbi VARBINARY(300), tb TINYBLOB, bl LONGBLOB, tx TEXT, j JSON, geo GEOMETRY,"
    " l1 VARCHAR(20) CHARACTER SET latin1";

class Replay : public ReplayTest {
 protected:
  // Runs from DumpTest::SetUp before the connection opens, so every case sees the same rows. Row 1
  // holds edge values, row 2 NULL everywhere but id, and row 3 the other extremes and control
  // characters. Row 4 fills only vbi and bl with the bytes 0 through 255.
  void CreateTables() override {
    Setup(std::string("CREATE TABLE todos (") + kColumns + ")");
    Setup(
        "INSERT INTO todos VALUES"
        " (1, -128, 18446744073709551615, -12345678901234.123456, 1.17549e-38, -2.2250738585072014e-308, 1901,"
        "  '0000-00-00', '-838:59:59.000000', '0000-00-00 00:00:00.000', NULL, b'101010101010', 'ab', "
        "'d''agua\\nfria\\\\',"
        "  REPEAT('çã\\'\"', 90), 'Ab', 'ção', 'x,z', 0x00410D00, 0x00, '', '', '', '[1, \"a\\\\b\"]',"
        "  ST_GeomFromText('LINESTRING(0 0, 1 1)'), 'São Paulo'),"
        " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
        "  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        " (3, 0, 0, 0, 16777216, 1e300, 2155, '9999-12-31', '00:00:00.5', '2038-01-19 03:14:07.999', '2023-04-08 "
        "12:04:23',"
        "  b'0', '', 'a\\0b\\r\\nc', CONCAT(REPEAT('x', 290), '\\0\\r\\n'), '', 'a', '', '', 0x1A5C27220D0A, 0xFF, "
        "0x00FF,"
        "  'emoji 😀 \\Z\\r\\n', '{}', ST_GeomFromText('POINT(1 1)'), 'a\\0')");
    // Every byte value in a blob and a varbinary.
    Setup(
        "INSERT INTO todos (id, vbi, bl) SELECT 4, UNHEX(GROUP_CONCAT(LPAD(HEX(seq), 2, '0') ORDER BY seq SEPARATOR "
        "'')),"
        " UNHEX(REPEAT(GROUP_CONCAT(LPAD(HEX(seq), 2, '0') ORDER BY seq SEPARATOR ''), 1)) FROM seq_0_to_255");
  }
  std::string DatabasePrefix() const override { return "replay"; }
};

TEST_P(Replay, every_type_comes_back_exactly_under_each_setting) {
  struct Case {
    const char* name;
    std::function<void(dump::TMyDump&, db::TMyConnection&)> set;
    bool utf16;
  } cases[] = {
      {"system settings", [](dump::TMyDump&, db::TMyConnection&) {}, false},
      {"hex blob", [](dump::TMyDump& d, db::TMyConnection&) { d.Options().SetHexBlob(true); }, false},
      {"extended with batches",
       [](dump::TMyDump& d, db::TMyConnection&) {
         // A commit batch size of 2 is smaller than the table's four rows, so batch boundaries
         // fall inside the table and must still replay.
         d.Options().SetUseExtSyntax(true);
         d.Options().SetCommitBatchSize(2);
       },
       false},
      {"no backslash escapes",
       [](dump::TMyDump&, db::TMyConnection& c) {
         // Setting the session mode alone is not enough: SetCheckBackslashes(true) makes the
         // connection ask the server for its mode, so the dump writes literals that read correctly
         // without backslash escapes.
         c.ExecSQL("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
         c.SetCheckBackslashes(true);
       },
       false},
      {"fields as string", [](dump::TMyDump& d, db::TMyConnection&) { d.Options().SetFieldsAsString(true); }, false},
      {"use unicode",
       [](dump::TMyDump&, db::TMyConnection& c) {
         // The option is set between Close and Open so that the reopened session uses it. The
         // case's utf16 flag then tells ReplayAndCompare that the script is UTF-16LE after a
         // byte-order mark.
         c.Close();
         c.Options.UseUnicode = true;
         c.Open();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh connection and a fresh component, so a mode or option set by one case
    // cannot leak into the next. Assigning connection_ destroys the previous connection.
    connection_ = testing_support::MakeConnection(GetParam(), database_);
    connection_->Open();
    dump::TMyDump d;
    SystemSettings(d);
    d.SetConnection(connection_.get());
    // The case's changes are applied after SystemSettings and SetConnection, so they override the
    // backup window's settings on this component only.
    c.set(d, *connection_);
    d.SetTableNames(u"todos");
    d.BackupToFile(dir_ + "/todos.sql");
    ClientSettings client;
    client.utf16 = c.utf16;
    // Every case overwrites the same file and replays into a copy database that is recreated each
    // time, so the comparison sees only this case's rows.
    ReplayAndCompare("todos", ReadFile(dir_ + "/todos.sql"), client);
  }
}

// Every case runs under both connection modes: false is named library and true is named direct.
INSTANTIATE_TEST_SUITE_P(Modes, Replay, ::testing::Values(false, true), ModeName);

}  // namespace
