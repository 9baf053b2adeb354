#pragma once
// Value rendering: the literal of every column value of a row, and the escaping routines.
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access/Field.h"
#include "access/FieldDesc.h"
#include "access/MyQuery.h"
#include "access/MySQLConnection.h"
#include "dump/ColumnPlan.h"
#include "dump/FloatText.h"
#include "dump/RowBuffer.h"
#include "dump/RowDigest.h"
#include "dump/ValueBytes.h"

namespace dump {

// The quoted, escaped form of bytes, by the connection's FNeedBackslashes.
std::string EscapeAndQuoteStr(const db::TMySQLConnection& connection, std::string_view bytes);
// The same over UTF-16 code units.
std::u16string EscapeAndQuoteWideStr(const db::TMySQLConnection& connection, std::u16string_view text);
// Appends EscapeAndQuoteStr of bytes to the buffer without an intermediate string; a large value
// in pieces, the line spilled in between.
void AppendEscapedAndQuoted(const db::TMySQLConnection& connection, TRowBuffer& buffer, std::string_view bytes);
void AppendEscapedAndQuoted(const db::TMySQLConnection& connection, TRowBuffer& buffer, const TValueBytes& value);
// "0x" and two upper-case hexadecimal digits per byte; "''" when there are none. With a
// character set, the introducer "_charset " comes first, so the bytes are read as its text.
void AppendHexLiteral(TRowBuffer& buffer, std::string_view bytes, std::string_view charset = {});
void AppendHexLiteral(TRowBuffer& buffer, const TValueBytes& value, std::string_view charset = {});

// Whether the standard client passes a quoted string raw: it refuses a zero byte and reads
// CR LF as LF.
bool ClientCarriesRaw(std::string_view bytes);
bool ClientCarriesRaw(const TValueBytes& value);

// A value for AppendValueToSQL: the bytes of a bytes field, or a large object.
using TSQLValue = std::variant<std::string_view, const db::TBlob*>;

// Appends the literal of one value of the bytes, blob, memo or wide memo kind.
void AppendValueToSQL(const db::TMySQLConnection& connection, TRowBuffer& buffer, db::TFieldKind kind,
                      const TSQLValue& value, bool isNull, bool utf8);

// Renders the rows of one result. Settings are taken at construction, once per table.
class TValueRenderer {
 public:
  TValueRenderer(const db::TMySQLConnection& connection, bool useUnicode, bool hexBlob)
      : connection_(connection), useUnicode_(useUnicode), hexBlob_(hexBlob) {}

  // The table's column plans (one per field of AppendRowValues) and the result whose further
  // columns hold their companions. Without them every value is the server's text.
  void UsePlan(const std::vector<TColumnPlan>& columns, db::TMyQuery& result);

  // Appends the current row's literals for the fields, separated by ','.
  void AppendRowValues(const std::vector<db::TField*>& fields, TRowBuffer& buffer);
  // Adds the row just appended to the digest, with its values as the server sends them for the
  // table's own columns: the fields' bytes, and for a FLOAT read as its value the server's text
  // of it.
  void AddRowToDigest(const std::vector<db::TField*>& fields, RowDigest& digest) const;

  void AppendFieldValue(const db::TField& field, TRowBuffer& buffer, size_t listStart) const;

 private:
  struct TPlanned {
    const TColumnPlan* plan;
    const db::TField* companion;  // or null
    const db::TField* enumIndex;  // or null
  };
  void AppendLiteral(const db::TField& field, TRowBuffer& buffer) const;
  // A value waiting in the query's scratch file, in pieces. Values are spooled only where the
  // line goes out in pieces, so never under UseUnicode: the forms are AppendLiteral's for bytes
  // that no conversion touches.
  void AppendSpooled(const db::TField& field, TRowBuffer& buffer) const;
  void AppendPlanned(const db::TField& field, size_t column, TRowBuffer& buffer);
  // The character set a value in hexadecimal is read in: none for binary strings.
  std::string_view CharsetOf(const db::TMySQLFieldDesc& d) const;
  // The field's bytes (AsBytes), a spooled value in pieces where they need no conversion.
  TValueBytes BytesOf(const db::TField& field) const;
  // A string's bytes quoted and escaped, or in hexadecimal read in charset (none: binary) where
  // the client would not carry them raw.
  void AppendString(TRowBuffer& buffer, const TValueBytes& value, std::string_view charset) const;
  // Raw bytes that are about to go into the line as an escaped string.
  void AppendBytes(TRowBuffer& buffer, std::string_view bytes, std::string_view charset) const;
  // UTF-16 text as a UTF-8 literal.
  void AppendWide(TRowBuffer& buffer, std::u16string_view text) const;

  const db::TMySQLConnection& connection_;
  bool useUnicode_;
  bool hexBlob_;
  std::vector<TPlanned> planned_;       // empty: every value is the server's text
  std::vector<TFloatText> floatTexts_;  // by column: the text of the last FloatValue rendered
  mutable std::string scratch_;         // pieces of spooled values
};

// Whether bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace dump
