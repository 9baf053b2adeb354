/*
 * Renders field values as SQL literals into a TRowBuffer and feeds the same values to a RowDigest.
 * UsePlan binds each column plan to the result's fields; AppendRowValues then sends planned
 * columns to AppendPlanned and the rest to AppendLiteral, and without a plan every value goes to
 * AppendLiteral. AppendLiteral chooses by field kind: bare numbers, quoted dates, and escaped
 * strings, or hexadecimal where raw bytes cannot be carried, are not valid UTF-8 under UseUnicode,
 * or HexBlob asks for it. Large values, held or spooled, go in kValuePiece pieces with Spill
 * between them, so no line is held whole.
 */
#include "dump/values.h"

#include "access/Charsets.h"
#include "access/Escape.h"
#include "dump/FloatText.h"
#include "dump/NumberText.h"
#include "platform/CodePages.h"
#include "platform/TextEncoding.h"

namespace dump {

using db::TFieldKind;

std::string EscapeAndQuoteStr(const db::TMySQLConnection& connection, std::string_view bytes) {
  std::string out;
  db::AppendQuotedLiteral(out, bytes, connection.FNeedBackslashes);
  return out;
}

namespace {

// Large values are rendered in pieces of this size, with the line spilled in between.
constexpr size_t kValuePiece = TValueBytes::kPiece;

// Each piece comes as a literal of its own; its quotes are dropped but for the first and the
// last. Escaping is per byte, so the pieces make the same text as the whole.
void AppendEscapedInPieces(const db::TMySQLConnection& connection, TRowBuffer& buffer, const TValueBytes& value) {
  const size_t size = value.Size();
  // An empty value hands ForEachPiece no piece, so the lambda would never write even the quotes;
  // '' is written directly instead.
  if (size == 0) {
    buffer.Append("''");
    return;
  }
  size_t done = 0;
  value.ForEachPiece([&](std::string_view piece) {
    // Reserves, by the buffer's growth rule, room for every byte doubled plus two quotes before
    // writing in place through Bytes().
    buffer.Reserve(2 * piece.size() + 2);
    std::string& out = buffer.Bytes();
    const size_t start = out.size();
    db::AppendQuotedLiteral(out, piece, connection.FNeedBackslashes);
    // Drops the opening quote of every piece after the first; start marks where this piece's
    // literal began in the unspilled bytes.
    if (done > 0) out.erase(start, 1);
    done += piece.size();
    // Drops the closing quote of every piece but the last; e.g. 600 KiB in pieces of 256, 256 and
    // 88 KiB keeps only the first piece's opening quote and the third piece's closing quote,
    // giving one literal.
    if (done < size) out.pop_back();
    // Spill comes after both quote edits, because a quote already handed to the stream could no
    // longer be removed.
    buffer.Spill();
    return true;
  });
}

// The bytes as they are.
void AppendRaw(TRowBuffer& buffer, const TValueBytes& value) {
  value.ForEachPiece([&](std::string_view piece) {
    buffer.Append(piece);
    buffer.Spill();
    return true;
  });
}

// How a value of the text kind goes into the line, by its column type.
enum class TTextForm { Number, Date, String };

// Maps the protocol column type to the text's form: numeric types go in bare, date and time types
// quoted, and every other type as a string literal.
TTextForm TextFormOf(uint8_t type) {
  switch (type) {
    case db::MT_DECIMAL:
    case db::MT_TINY:
    case db::MT_SHORT:
    case db::MT_LONG:
    case db::MT_FLOAT:
    case db::MT_DOUBLE:
    case db::MT_LONGLONG:
    case db::MT_INT24:
    case db::MT_YEAR:
    case db::MT_NEWDECIMAL:
      return TTextForm::Number;
    case db::MT_TIMESTAMP:
    case db::MT_DATE:
    case db::MT_TIME:
    case db::MT_DATETIME:
    case db::MT_NEWDATE:
      return TTextForm::Date;
    default:
      return TTextForm::String;
  }
}

// Whether HexBlob puts the column's values in hexadecimal: binary strings and blobs.
bool HexBlobCovers(const db::TMySQLFieldDesc& d) {
  const uint8_t type = d.FMySQLType;
  const bool binaryString =
      d.FIsBinary && (type == db::MT_VARCHAR || type == db::MT_VAR_STRING || type == db::MT_STRING);
  return binaryString || d.FDataType == TFieldKind::Blob;
}

}  // namespace

void AppendEscapedAndQuoted(const db::TMySQLConnection& connection, TRowBuffer& buffer, std::string_view bytes) {
  // Up to kValuePiece (256 KiB) is escaped in one step straight into the buffer; a longer value
  // becomes a held TValueBytes by implicit conversion and goes piecewise, so Spill can run between
  // pieces.
  if (bytes.size() <= kValuePiece) {
    buffer.Reserve(2 * bytes.size() + 2);
    db::AppendQuotedLiteral(buffer.Bytes(), bytes, connection.FNeedBackslashes);
    return;
  }
  AppendEscapedInPieces(connection, buffer, bytes);
}

void AppendEscapedAndQuoted(const db::TMySQLConnection& connection, TRowBuffer& buffer, const TValueBytes& value) {
  if (value.IsHeld())
    AppendEscapedAndQuoted(connection, buffer, value.Held());
  else
    AppendEscapedInPieces(connection, buffer, value);
}

std::u16string EscapeAndQuoteWideStr(const db::TMySQLConnection& connection, std::u16string_view text) {
  return db::QuotedLiteral(text, connection.FNeedBackslashes);
}

void AppendHexLiteral(TRowBuffer& buffer, const TValueBytes& value, std::string_view charset) {
  // Empty gives '' with no introducer, since ForEachPiece would supply no hex digits after the
  // prefix.
  if (value.Size() == 0) {
    buffer.Append("''");
    return;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // An introducer names the set the bytes are read in; e.g. "Hi" with charset latin1 renders as
  // _latin1 0x4869, and an empty charset leaves only 0x4869.
  if (!charset.empty()) {
    buffer.Append('_');
    buffer.Append(charset);
    buffer.Append(' ');
  }
  buffer.Append("0x");
  value.ForEachPiece([&](std::string_view piece) {
    buffer.Reserve(2 * piece.size());
    std::string& out = buffer.Bytes();
    const size_t start = out.size();
    // Grows the string to its final size first, then fills in two digits per byte through w, high
    // nibble first.
    out.resize(start + 2 * piece.size());
    char* w = out.data() + start;
    for (const char b : piece) {
      const auto u = static_cast<unsigned char>(b);
      *w++ = kDigits[u >> 4];
      *w++ = kDigits[u & 15];
    }
    buffer.Spill();
    return true;
  });
}

void AppendHexLiteral(TRowBuffer& buffer, std::string_view bytes, std::string_view charset) {
  AppendHexLiteral(buffer, TValueBytes(bytes), charset);
}

namespace {

template <typename Char>
bool CarriesRaw(std::basic_string_view<Char> text) {
  static constexpr Char kStops[] = {Char(0), Char('\r')};
  // Only NUL and CR positions are visited: a NUL anywhere, or a CR directly followed by LF, makes
  // the text not carried raw, while a lone CR or one at the end passes; e.g. "a\rb" passes, but
  // "a\r\nb" and "a\0" do not.
  for (size_t at = 0; (at = text.find_first_of(kStops, at, 2)) != text.npos; ++at)
    if (text[at] == Char(0) || (at + 1 < text.size() && text[at + 1] == Char('\n'))) return false;
  return true;
}

}  // namespace

bool ClientCarriesRaw(std::string_view bytes) { return CarriesRaw(bytes); }

bool ClientCarriesRaw(const TValueBytes& value) {
  if (value.IsHeld()) return CarriesRaw(value.Held());
  // A CR ending one piece and an LF beginning the next are a CR LF too.
  bool crBefore = false;
  return value.ForEachPiece([&](std::string_view piece) {
    // front() and back() are safe here because ForEachPiece never hands an empty piece: held
    // slices are non-empty, and a spooled read of 0 bytes throws.
    if (crBefore && piece.front() == '\n') return false;
    // Carried into the next piece, so a CR that ends one piece and an LF that begins the next are
    // refused, even though each piece passes alone.
    crBefore = piece.back() == '\r';
    return CarriesRaw(piece);
  });
}

void AppendValueToSQL(const db::TMySQLConnection& connection, TRowBuffer& buffer, TFieldKind kind,
                      const TSQLValue& value, bool isNull, bool utf8) {
  if (isNull) {
    buffer.Append("NULL");
    return;
  }
  if (kind == TFieldKind::Bytes) {
    AppendEscapedAndQuoted(connection, buffer, std::get<std::string_view>(value));
    return;
  }
  // The large-object literal; a blob is never text.
  const db::TBlob& blob = *std::get<const db::TBlob*>(value);
  // Only text large objects take the UTF-8 conversion; a blob keeps its bytes.
  if (kind == TFieldKind::Blob) utf8 = false;
  if (blob.Size() == 0) {
    buffer.Append("''");
  } else if (blob.FIsUnicode) {
    // Escaped in UTF-16 first, then converted whole to UTF-8.
    buffer.Append(platform::Utf16ToUtf8(EscapeAndQuoteWideStr(connection, blob.Wide())));
  } else if (utf8) {
    // Escaped in the single-byte form first, then the whole literal, quotes included, goes through
    // AnsiToUtf8.
    buffer.Append(platform::AnsiToUtf8(EscapeAndQuoteStr(connection, blob.Bytes())));
  } else {
    AppendEscapedAndQuoted(connection, buffer, blob.Bytes());
  }
}

void TValueRenderer::UsePlan(const std::vector<TColumnPlan>& columns, db::TMyQuery& result) {
  planned_.clear();
  for (const TColumnPlan& c : columns) {
    // A column goes through AppendPlanned when its form is not ServerText or it has an enum-index
    // field; plan pointers address the columns vector, so that vector must stay unchanged while
    // the renderer uses it.
    const bool special = c.form != TValueForm::ServerText || c.enumIndex >= 0;
    planned_.push_back({special ? &c : nullptr, c.companion >= 0 ? &result.Fields(c.companion) : nullptr,
                        c.enumIndex >= 0 ? &result.Fields(c.enumIndex) : nullptr});
  }
  // One float text per column, written by AppendPlanned and read by AddRowToDigest, so the digest
  // gets the same text the line got.
  floatTexts_.assign(columns.size(), TFloatText(0.0f));
}

void TValueRenderer::AppendRowValues(const std::vector<db::TField*>& fields, TRowBuffer& buffer) {
  // Length includes spilled bytes, so comparing against listStart still tells the first value
  // apart after a spill.
  const size_t listStart = buffer.Length();
  if (planned_.empty()) {
    for (const db::TField* f : fields) AppendFieldValue(*f, buffer, listStart);
    return;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (buffer.Length() > listStart) buffer.Append(',');
    // planned_ is indexed by field position, so the plan must have as many entries as there are
    // fields.
    if (planned_[i].plan)
      AppendPlanned(*fields[i], i, buffer);
    else
      AppendLiteral(*fields[i], buffer);
  }
}

void TValueRenderer::AddRowToDigest(const std::vector<db::TField*>& fields, RowDigest& digest) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    const db::TField& f = *fields[i];
    if (f.IsNull()) {
      digest.AddValue(std::nullopt);
    } else if (i < planned_.size() && planned_[i].plan && planned_[i].plan->form == TValueForm::FloatValue) {
      digest.AddValue(floatTexts_[i].View());
    } else if (const TValueBytes value = BytesOf(f); value.IsHeld()) {
      digest.AddValue(value.Held());
    } else {
      digest.BeginValue(value.Size());
      value.ForEachPiece([&](std::string_view piece) {
        digest.AddPiece(piece);
        return true;
      });
    }
  }
  digest.EndRow();
}

void TValueRenderer::AppendFieldValue(const db::TField& field, TRowBuffer& buffer, size_t listStart) const {
  if (buffer.Length() > listStart) buffer.Append(',');
  AppendLiteral(field, buffer);
}

void TValueRenderer::AppendString(TRowBuffer& buffer, const TValueBytes& value, std::string_view charset) const {
  // Without backslash escaping, a value containing a NUL or a CR LF goes in hexadecimal; any other
  // value is escaped and quoted.
  if (!connection_.FNeedBackslashes && !ClientCarriesRaw(value))
    AppendHexLiteral(buffer, value, charset);
  else
    AppendEscapedAndQuoted(connection_, buffer, value);
}

void TValueRenderer::AppendBytes(TRowBuffer& buffer, std::string_view bytes, std::string_view charset) const {
  // A Unicode script is decoded as UTF-8 line by line, which would mangle other bytes.
  if (useUnicode_ && !IsValidUtf8(bytes))
    AppendHexLiteral(buffer, bytes);
  else
    AppendString(buffer, bytes, charset);
}

void TValueRenderer::AppendWide(TRowBuffer& buffer, std::u16string_view text) const {
  // Wide text is taken to UTF-8 before either branch; the hex form is labelled with the
  // connection's character set.
  if (!connection_.FNeedBackslashes && !CarriesRaw(text))
    AppendHexLiteral(buffer, platform::Utf16ToUtf8(text), connection_.FUsedCharset);
  else
    buffer.Append(platform::Utf16ToUtf8(EscapeAndQuoteWideStr(connection_, text)));
}

std::string_view TValueRenderer::CharsetOf(const db::TMySQLFieldDesc& d) const {
  // A binary-collation value gets an empty charset and therefore no introducer on its hex form.
  return d.FCharsetNr == db::kBinaryCollation ? std::string_view() : connection_.FUsedCharset;
}

TValueBytes TValueRenderer::BytesOf(const db::TField& field) const {
  // Under UseUnicode the bytes are converted text, so a spooled value is read whole.
  if (field.IsSpooled() && !useUnicode_) return TValueBytes(field, scratch_);
  return field.AsBytes();
}

void TValueRenderer::AppendSpooled(const db::TField& field, TRowBuffer& buffer) const {
  const db::TMySQLFieldDesc& d = field.Desc();
  const TValueBytes value(field, scratch_);
  // Same order of checks as AppendLiteral, but the bytes are read in pieces from the scratch file.
  if (hexBlob_ && HexBlobCovers(d)) {
    AppendHexLiteral(buffer, value);
    return;
  }
  // Only Text-kind fields are sorted by column type; every other spooled kind is rendered as a
  // string.
  switch (d.FDataType == TFieldKind::Text ? TextFormOf(d.FMySQLType) : TTextForm::String) {
    case TTextForm::Number:
      AppendRaw(buffer, value);
      break;
    case TTextForm::Date:
      buffer.Append('\'');
      AppendRaw(buffer, value);
      buffer.Append('\'');
      break;
    case TTextForm::String:
      AppendString(buffer, value, CharsetOf(d));
      break;
  }
}

void TValueRenderer::AppendLiteral(const db::TField& field, TRowBuffer& buffer) const {
  const db::TMySQLFieldDesc& d = field.Desc();
  if (field.IsNull()) {
    buffer.Append("NULL");
    return;
  }
  // Under UseUnicode a spooled field is not taken piecewise, since AsBytes then holds its
  // converted text whole.
  if (field.IsSpooled() && !useUnicode_) {
    AppendSpooled(field, buffer);
    return;
  }
  const db::TBlob* blob = d.FIsBlob ? &field.GetBlob() : nullptr;
  // The character set a value in hexadecimal is read in: none for binary strings.
  const std::string_view charset = CharsetOf(d);

  if (hexBlob_ && HexBlobCovers(d)) {
    AppendHexLiteral(buffer, blob ? blob->Bytes() : field.AsBytes());
    return;
  }
  if (useUnicode_ && d.FDataType == TFieldKind::WideText) {
    AppendWide(buffer, field.AsWideString());
    return;
  }
  if (d.FDataType != TFieldKind::Text) {
    // An empty Unicode blob falls through to AppendValueToSQL, which writes ''.
    if (blob && blob->FIsUnicode) {
      if (blob->Size() > 0) {
        AppendWide(buffer, blob->Wide());
        return;
      }
    } else {
      const std::string_view bytes = blob ? blob->Bytes() : field.AsBytes();
      if (useUnicode_ && !IsValidUtf8(bytes)) {
        AppendHexLiteral(buffer, bytes);
        return;
      }
      if (!connection_.FNeedBackslashes && !ClientCarriesRaw(bytes)) {
        // A non-binary large object under UseUnicode goes through AnsiToUtf8 before its hex digits
        // are made.
        const bool ansiText = blob && useUnicode_ && d.FDataType != TFieldKind::Blob;
        AppendHexLiteral(buffer, ansiText ? platform::AnsiToUtf8(bytes) : std::string(bytes), charset);
        return;
      }
    }
    // Whatever no branch above wrote is escaped: through the blob when there is one, otherwise
    // from the field's bytes.
    const TSQLValue value = blob ? TSQLValue(blob) : TSQLValue(field.AsBytes());
    AppendValueToSQL(connection_, buffer, d.FDataType, value, false, blob && useUnicode_);
    return;
  }

  const std::string_view bytes = field.AsBytes();
  switch (TextFormOf(d.FMySQLType)) {
    case TTextForm::Number:
      buffer.Append(bytes);
      break;
    case TTextForm::Date:
      // One reservation covers the value and both quotes.
      buffer.Reserve(bytes.size() + 2);
      buffer.Append('\'');
      buffer.Append(bytes);
      buffer.Append('\'');
      break;
    case TTextForm::String:
      AppendBytes(buffer, bytes, charset);
      break;
  }
}

void TValueRenderer::AppendPlanned(const db::TField& field, size_t column, TRowBuffer& buffer) {
  const TPlanned& planned = planned_[column];
  if (field.IsNull()) {
    buffer.Append("NULL");
    return;
  }
  // Index 0 is the error value, which prints as '' like an empty member.
  if (planned.enumIndex && planned.enumIndex->AsBytes() == "0") {
    // Written as the number 0, since the text '' would read the same as an empty member.
    buffer.Append('0');
    return;
  }
  const TColumnPlan& plan = *planned.plan;
  switch (plan.form) {
    case TValueForm::Float: {
      const std::string_view companion = planned.companion->AsBytes();
      // The float is rebuilt from the companion field: with scaleInText the companion is read as a
      // mantissa together with the field's own text, otherwise the companion alone gives the
      // value.
      AppendFloatText(buffer, field.AsBytes(),
                      plan.scaleInText ? FloatFromMantissa(companion, field.AsBytes()) : FloatFromCompanion(companion));
      return;
    }
    case TValueForm::FloatValue: {
      const float value = FloatFromValueSelect(field.AsBytes());
      // Kept for AddRowToDigest, which must digest this same text.
      floatTexts_[column] = TFloatText(value);
      AppendFloatText(buffer, floatTexts_[column], value);
      return;
    }
    case TValueForm::LongNumber:
      buffer.Append(field.AsBytes());
      // When NeedsExponent says so, "e0" is appended; e.g. 12345 becomes 12345e0, the same number
      // written as an approximate-value literal.
      if (NeedsExponent(field.AsBytes())) buffer.Append("e0");
      return;
    case TValueForm::Foreign: {
      // The column's own bytes: as they are where they mean the same in the connection, else
      // in hexadecimal read in the column's character set. Other characters may come back
      // different even where the connection has them (codes that map to one character).
      const TValueBytes value = BytesOf(field);
      // passesRaw is indexed by byte value 0 to 255; ForEachPiece stops at the first piece with a
      // failing byte, so passes is false as soon as any byte fails.
      const bool passes = value.ForEachPiece([&](std::string_view piece) {
        bool all = true;
        for (const char b : piece) {
          const auto u = static_cast<unsigned char>(b);
          all = all && plan.passesRaw[u];
        }
        return all;
      });
      // Order matters: failing bytes always go in hexadecimal with the column's introducer, even
      // without HexBlob; HexBlob alone gives hexadecimal with no introducer.
      if (!passes)
        AppendHexLiteral(buffer, value, plan.charset);
      else if (hexBlob_ && plan.hexBlob)
        AppendHexLiteral(buffer, value);
      else
        AppendString(buffer, value, plan.charset);
      return;
    }
    case TValueForm::ServerText:
      AppendLiteral(field, buffer);
      return;
  }
}

// Checks for well-formed UTF-8: the lead byte gives n continuation bytes, each of the form
// 10xxxxxx, and overlong forms (cp below kMin[n]), values above 0x10FFFF and surrogates are
// rejected; e.g. C0 80 decodes to 0, below 0x80, so it fails, while E2 82 AC gives 0x20AC and
// passes.
bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    // end - p counts the lead byte too, so it must exceed n; e.g. a lone E2 at the end leaves 1 <=
    // 2 and fails.
    if (static_cast<size_t>(end - p) <= n) return false;
    for (size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

}  // namespace dump
