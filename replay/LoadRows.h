#pragma once
// The rows of one-row INSERT lines as the content of a LOAD DATA LOCAL INFILE of ours: the
// server's bulk text path reads them without its SQL parser, which is where a replay of INSERTs
// spends most of its time. Only values that reach their columns exactly as the INSERT's literal
// would are taken; anything else says so, and the table keeps its INSERTs.
#include <string>
#include <string_view>
#include <vector>

namespace restore {

// How a column stores a value given as text, as far as it matters here.
enum class LoadKind {
  Integer,   // integer literals as they stand
  Decimal,   // numbers without an exponent
  Float,     // any number but a negative zero (the INSERT's integer -0 stores +0)
  Year,      // four-digit numbers (a short one reads as a year of this century as text)
  Text,      // CHAR/VARCHAR/TEXT/ENUM/SET: quoted strings only (a number's text is the server's)
  Binary,    // BINARY/VARBINARY/BLOB: quoted strings and hexadecimal literals
  Temporal,  // DATE/TIME/DATETIME/TIMESTAMP: quoted strings only
};

struct LoadColumn {
  std::string name;  // as the server names it
  LoadKind kind = LoadKind::Text;
  bool nullable = true;
};

// The file's form, named in every statement: tab-separated fields, '\' escapes, "\N" for NULL,
// one row per line, the bytes taken as they are.
inline constexpr std::string_view kLoadFileForm =
    " CHARACTER SET binary FIELDS TERMINATED BY 0x09 ENCLOSED BY '' ESCAPED BY 0x5C LINES TERMINATED BY 0x0A";

// Appends the row of a value list "(v,v)" to out, one field per column, and returns true; false,
// out unchanged, when the list does not hold exactly one literal per column that its column
// takes as the INSERT does. backslashes: the script's strings take backslash escapes.
bool AppendLoadRow(std::string_view tuple, const std::vector<const LoadColumn*>& columns, bool backslashes,
                   std::string& out);

}  // namespace restore
