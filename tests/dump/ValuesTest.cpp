// The literal of every column kind under every setting, through the written script.
#include "access/Escape.h"
#include "access/Session.h"
#include "dump/RowDigest.h"
#include "tests/dump/DumpFixture.h"

using namespace dumptest;

namespace {

struct ValueCase {
  const char* name;
  const char* type;   // column definition
  std::string value;  // SQL expression inserted
  std::string plain;  // literal with the system's settings
  std::string hex;    // literal with HexBlob on ("" = same as plain)
};

const ValueCase kCases[] = {
    {"null int", "INT", "NULL", "NULL", ""},
    {"null blob", "BLOB", "NULL", "NULL", ""},
    {"null varbinary", "VARBINARY(4)", "NULL", "NULL", ""},
    {"int", "INT", "-42", "-42", ""},
    {"bigint unsigned max", "BIGINT UNSIGNED", "18446744073709551615", "18446744073709551615", ""},
    {"tinyint(1) is a number", "TINYINT(1)", "1", "1", ""},
    {"decimal keeps zeros", "DECIMAL(10,3)", "12.5", "12.500", ""},
    {"double with exponent", "DOUBLE", "1.5e300", "1.5e300", ""},
    {"float", "FLOAT", "0.1", "0.1", ""},
    {"year", "YEAR", "2023", "2023", ""},
    {"date", "DATE", "'2023-04-08'", "'2023-04-08'", ""},
    {"zero datetime", "DATETIME", "'0000-00-00 00:00:00'", "'0000-00-00 00:00:00'", ""},
    {"negative fractional time", "TIME(3)", "'-838:59:58.123'", "'-838:59:58.123'", ""},
    {"timestamp", "TIMESTAMP NULL", "'2023-01-02 03:04:05'", "'2023-01-02 03:04:05'", ""},
    {"bit 1", "BIT(1)", "1", std::string("'\x01'", 3), ""},
    {"bit with zero byte kept whole", "BIT(16)", "0x0100", std::string("'\x01\\0'", 5), ""},
    {"empty string", "VARCHAR(10)", "''", "''", ""},
    {"seven escapes", "VARCHAR(20)", "0x000A0D1A22275C", "'\\0\\n\\r\\Z\\\"\\'\\\\'", ""},
    {"other control bytes pass", "VARCHAR(20)", "0x0908017F", "'\t\b\x01\x7f'", ""},
    {"embedded NUL keeps tail", "VARCHAR(20)", "0x610062", std::string("'a\\0b'"), ""},
    {"accents as the server sends them", "VARCHAR(20)", "'ação'", "'ação'", ""},
    {"long varchar is escaped whole", "VARCHAR(300)", "CONCAT(REPEAT('a', 280), '''')",
     "'" + std::string(280, 'a') + "\\''", ""},
    {"binary collation varchar", "VARCHAR(10) COLLATE utf8mb4_bin", "'ab'", "'ab'", "0x6162"},
    {"binary collation text", "TEXT COLLATE utf8mb4_bin", "'ab'", "'ab'", ""},
    {"binary", "BINARY(3)", "0x00410D", "'\\0A\\r'", "0x00410D"},
    {"varbinary empty", "VARBINARY(3)", "''", "''", "''"},
    {"blob", "BLOB", "0x00410D", "'\\0A\\r'", "0x00410D"},
    {"empty blob", "BLOB", "''", "''", "''"},
    {"longblob", "LONGBLOB", "0xFF00", std::string("'\xff\\0'", 5), "0xFF00"},
    {"text", "TEXT", "'linha\\nduas'", "'linha\\nduas'", ""},
    {"json", "JSON", "'{\"a\": 1}'", "'{\\\"a\\\": 1}'", ""},
    {"enum", "ENUM('sim','não')", "'não'", "'não'", ""},
    {"set", "SET('a','b')", "'a,b'", "'a,b'", ""},
    {"geometry", "GEOMETRY", "ST_GeomFromText('POINT(1 1)')",
     std::string("'\\0\\0\\0\\0\x01\x01\\0\\0\\0\\0\\0\\0\\0\\0\\0\xf0?\\0\\0\\0\\0\\0\\0\xf0?'"),
     "0x000000000101000000000000000000F03F000000000000F03F"},
};

// "0x" and the bytes in upper-case hexadecimal.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  for (const char b : bytes) {
    hex += kDigits[static_cast<unsigned char>(b) >> 4];
    hex += kDigits[static_cast<unsigned char>(b) & 15];
  }
  return hex;
}

std::string EscapedLiteral(const std::string& bytes) {
  std::string out;
  db::AppendQuotedLiteral(out, bytes, true);
  return out;
}

class Values : public DumpTest {
 protected:
  std::string DatabasePrefix() const override { return "values"; }

  // The value list of the one row of a one-column table.
  std::string Literal(const std::string& type, const std::string& value) {
    Exec("DROP TABLE IF EXISTS v");
    Exec("CREATE TABLE v (c " + type + ")");
    Exec("INSERT INTO v VALUES (" + value + ")");
    std::string script = Dump("v");
    if (script.starts_with("\xFF\xFE")) {  // a Unicode script, read as its UTF-8 text
      std::u16string text;
      for (size_t i = 2; i + 1 < script.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(script[i]) |
                                      (static_cast<unsigned char>(script[i + 1]) << 8));
      script = platform::Utf16ToUtf8(text);
    }
    const std::string head = "INSERT INTO v(c) VALUES (";
    const size_t start = script.find(head);
    const size_t end = script.rfind(");\r\n\r\n");
    if (start == std::string::npos || end == std::string::npos) return "<no row> " + script;
    return script.substr(start + head.size(), end - start - head.size());
  }
};

TEST_P(Values, literal_of_every_kind_plain_and_hex) {
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    dump_.Options().SetHexBlob(false);
    EXPECT_EQ(Literal(c.type, c.value), c.plain);
    dump_.Options().SetHexBlob(true);
    EXPECT_EQ(Literal(c.type, c.value), c.hex.empty() ? c.plain : c.hex);
  }
}

TEST_P(Values, several_columns_are_separated_by_a_comma_alone) {
  Exec("DROP TABLE IF EXISTS w");
  Exec("CREATE TABLE w (a INT, b VARCHAR(5), c DATE)");
  Exec("INSERT INTO w VALUES (1, NULL, '2020-01-01')");
  EXPECT_NE(Dump("w").find("INSERT INTO w(a, b, c) VALUES (1,NULL,'2020-01-01');\r\n"), std::string::npos);
}

TEST_P(Values, no_backslash_escapes_in_any_letter_case) {
  connection_->SetCheckBackslashes(true);
  for (const char* mode : {"NO_BACKSLASH_ESCAPES", "no_backslash_escapes,ansi"}) {
    SCOPED_TRACE(mode);
    Exec(std::string("SET SESSION sql_mode = '") + mode + "'");
    connection_->SetCheckBackslashes(true);
    EXPECT_EQ(Literal("VARCHAR(20)", "0x6427610A5C"), "'d''a\n\\'");
    // The standard client refuses a raw zero byte and reads CR LF as LF.
    EXPECT_EQ(Literal("VARCHAR(20)", "0x6100"), "_utf8mb4 0x6100");
    EXPECT_EQ(Literal("VARCHAR(20)", "0x610D0A"), "_utf8mb4 0x610D0A");
    EXPECT_EQ(Literal("VARCHAR(20)", "0x610D62"), "'a\rb'");
    EXPECT_EQ(Literal("VARBINARY(20)", "0x6100"), "0x6100");
    const std::string script = Dump("v");
    EXPECT_NE(script.find("SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\r\n"), std::string::npos);
  }
  Exec("SET SESSION sql_mode = DEFAULT");
  connection_->SetCheckBackslashes(true);
  EXPECT_EQ(Literal("VARCHAR(20)", "'a\\\\b'"), "'a\\\\b'");
}

TEST_P(Values, fields_as_string_writes_binary_strings_as_text) {
  dump_.Options().SetFieldsAsString(true);
  EXPECT_EQ(Literal("VARBINARY(4)", "0x41270042"), "'A\\'\\0B'");
  dump_.Options().SetHexBlob(true);
  EXPECT_EQ(Literal("VARBINARY(4)", "0x4142"), "0x4142") << "the binary flag still selects hex";
}

// A value larger than the line the dump keeps in memory goes out in pieces, with the bytes a
// whole rendering gives: escapes on the pieces' borders, every byte value, and each literal form.
// In the direct mode such a value waits in a scratch file, and what decides its form (a zero
// byte, a CR LF across two pieces, bytes that are not UTF-8) may come at its very end.
TEST_P(Values, large_values_come_out_as_rendered_whole) {
  constexpr size_t kPiece = 256 << 10;
  std::string bytes(20 * kPiece + 7, '\0');  // past what the direct mode holds of a row
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  for (const size_t border : {kPiece, 2 * kPiece, 3 * kPiece}) {
    bytes[border - 1] = '\'';
    bytes[border] = '\\';
  }
  const std::string hex = Hex(bytes);
  std::string escaped;
  db::AppendQuotedLiteral(escaped, bytes, true);
  dump_.Options().SetHexBlob(false);
  EXPECT_TRUE(Literal("LONGBLOB", hex) == escaped);
  dump_.Options().SetHexBlob(true);
  EXPECT_TRUE(Literal("LONGBLOB", hex) == hex);
  dump_.Options().SetHexBlob(false);

  // Without backslash escapes: quotes doubled, or hexadecimal where the client needs it.
  std::string text(bytes.size(), 'a');
  for (size_t i = 0; i < text.size(); i += 97) text[i] = '\'';
  text[kPiece - 1] = '\'';
  auto doubled = [](const std::string& s) {
    std::string out;
    db::AppendQuotedLiteral(out, s, false);
    return out;
  };
  Exec("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
  connection_->SetCheckBackslashes(true);
  EXPECT_TRUE(Literal("LONGTEXT", Hex(text)) == doubled(text));
  EXPECT_TRUE(Literal("LONGBLOB", hex) == hex);
  std::string late = text;
  late[text.size() - 2] = '\0';
  EXPECT_TRUE(Literal("LONGTEXT", Hex(late)) == "_utf8mb4 " + Hex(late)) << "a zero byte at the end";
  late = text;
  late[19 * kPiece - 1] = '\r';
  EXPECT_TRUE(Literal("LONGTEXT", Hex(late)) == doubled(late)) << "a CR alone at a piece's end";
  late[19 * kPiece] = '\n';
  EXPECT_TRUE(Literal("LONGTEXT", Hex(late)) == "_utf8mb4 " + Hex(late)) << "a CR LF across two pieces";
  Exec("SET SESSION sql_mode = DEFAULT");
  connection_->SetCheckBackslashes(true);

  // A Unicode script reads every line as UTF-8: bytes that are not go in hexadecimal.
  connection_->Close();
  connection_->Options.UseUnicode = true;
  connection_->Open();
  std::string utf8 = text;
  utf8.replace(text.size() - 4, 2, "ç");
  EXPECT_TRUE(Literal("LONGBLOB", Hex(utf8)) == EscapedLiteral(utf8)) << "UTF-8 to the end";
  utf8[text.size() - 3] = 'x';  // the second byte of ç
  EXPECT_TRUE(Literal("LONGBLOB", Hex(utf8)) == Hex(utf8)) << "a broken character at the end";
}

// A large row whose other values are NULL, empty, or need a companion column read after the large
// ones (FLOAT, ENUM): every value in its place, and the row's digest over the server's bytes.
TEST_P(Values, a_large_row_keeps_its_small_values_and_its_digest) {
  std::string blob(5 << 20, '\0'), text(5 << 20, 'x');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7 + (i >> 12));
  for (size_t i = 0; i < text.size(); i += 1000) text[i] = '\\';
  Exec("DROP TABLE IF EXISTS r");
  Exec(
      "CREATE TABLE r (id INT, n1 BLOB, e1 VARCHAR(5), big LONGBLOB, n2 TEXT, e2 LONGBLOB, big2 LONGTEXT,"
      " f FLOAT, en ENUM('a','b'), e3 TEXT)");
  Exec("INSERT INTO r VALUES (1, NULL, '', " + Hex(blob) + ", NULL, '', " + Hex(text) + ", 1.5, 'b', '')");
  const std::string script = Dump("r");
  const std::string line = "INSERT INTO r(id, n1, e1, big, n2, e2, big2, f, en, e3) VALUES (1,NULL,''," +
                           EscapedLiteral(blob) + ",NULL,''," + EscapedLiteral(text) + ",1.5,'b','');\r\n";
  EXPECT_TRUE(script == kPrologue + line + "\r\n" + kEpilogue) << script.substr(0, 300);

  dump::RowDigest digest;
  const dump::RowValue values[] = {"1", std::nullopt, "", blob, std::nullopt, "", text, "1.5", "b", ""};
  digest.AddRow(values);
  EXPECT_EQ(dump_.Digest().Hex(), digest.Hex());
}

// A large value cannot wait where no file can be made: the table fails saying where, and the
// connection goes on with the next one.
TEST_P(Values, a_spool_folder_that_cannot_take_a_file_fails_the_table_clearly) {
  Exec("DROP TABLE IF EXISTS g");
  Exec("CREATE TABLE g (id INT, b LONGBLOB)");
  Exec("INSERT INTO g VALUES (1, REPEAT('x', 5 << 20)), (2, 'y')");
  dump_.SpoolFolder = dir_ + "/missing";
  if (GetParam() || !db::LibraryModeAvailable()) {  // a build without the library reads directly
    try {
      Dump("g");
      ADD_FAILURE() << "the dump went through";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("temporary file in \"" + dir_ + "/missing\""), std::string::npos)
          << e.what();
    }
  } else {
    EXPECT_NE(Dump("g").find("(2,'y');"), std::string::npos) << "the library hands rows whole";
  }
  dump_.SpoolFolder.clear();
  EXPECT_EQ(Literal("INT", "7"), "7");
}

INSTANTIATE_TEST_SUITE_P(Modes, Values, ::testing::Values(false, true), ModeName);

}  // namespace
