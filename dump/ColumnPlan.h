#pragma once
// What the columns of one table need so that every value replays exactly, decided once per table
// from the catalogue: the select list of the row query and the few columns whose server text
// alone would lose the value. A table without such columns reads "*" and renders as always.
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dump {

// One column as information_schema.COLUMNS describes it; the texts in lower case.
struct TCatalogColumn {
  std::u16string name;
  std::string extra;
  std::string dataType;
  std::string charset;  // empty for columns without one
  std::string collation;
  std::string columnType;
};

enum class TValueForm : uint8_t {
  ServerText,  // the server's text replays as the same value
  Float,       // FLOAT: the server prints six digits, fewer than single precision holds
  FloatValue,  // plain FLOAT read as its exact value alone (FloatValueSelect); its text made here
  LongNumber,  // DOUBLE(M,D) whose text can have more integer digits than a DECIMAL literal
  Foreign,     // characters the connection's character set cannot carry
};

struct TColumnPlan {
  TValueForm form = TValueForm::ServerText;
  // Position in the result of the column's companion value: Float: its exact value (FloatCompanion);
  // an ENUM with an empty member: its index. -1: none.
  int companion = -1;
  int enumIndex = -1;
  // Float: the server's text has six significant digits, so the companion leaves out the scale.
  bool scaleInText = false;
  std::string charset;  // Foreign: the column's, named in the literal's introducer
  // Foreign: the bytes that mean the same in the connection; a value of only these passes raw.
  std::bitset<256> passesRaw;
  bool hexBlob = false;  // Foreign: a string with the binary flag, hexadecimal under HexBlob
};

struct TTablePlan {
  std::u16string selectList = u"*";
  // With an explicit select list the result's first columnCount columns are the table's, in
  // order; the companions follow them.
  bool explicitList = false;
  size_t columnCount = 0;
  bool hasTimestamp = false;
  std::vector<TColumnPlan> columns;  // empty: every column is ServerText
};

// floatText: the server prints a plain FLOAT as TFloatText does (PrintsFloatsAsTFloatText), so
// such a column is read as FloatValue.
TTablePlan PlanTable(const std::vector<TCatalogColumn>& columns, std::string_view connectionCharset, bool floatText);

// Whether a column is a FLOAT whose server text has six significant digits: no (M,D), no ZEROFILL.
bool IsPlainFloat(const TCatalogColumn& column);

// Whether every value of a column in columnCharset comes through a connection in
// connectionCharset unchanged.
bool CarriesLosslessly(std::string_view columnCharset, std::string_view connectionCharset);

// Whether an ENUM's definition ("enum('a','')") has an empty member.
bool HasEmptyMember(std::string_view enumType);

}  // namespace dump
