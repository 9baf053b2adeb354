#pragma once
// TField: the value of one column in the current row of a dataset; TBlob: a large-object value.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "access/FieldDesc.h"
#include "access/Session.h"

namespace db {

// A large-object value: bytes (blob, memo) or UTF-16 text (wide memo).
class TBlob {
 public:
  bool FIsUnicode = false;
  // Size in bytes (two per code unit for UTF-16 content).
  size_t Size() const { return FIsUnicode ? wide_.size() * 2 : bytes_.size(); }
  // The content as one piece.
  std::string_view Bytes() const { return bytes_; }
  std::u16string_view Wide() const { return wide_; }

 private:
  friend class TField;
  std::string_view bytes_;
  std::u16string wide_;
};

class TField {
 public:
  TField(const TMySQLFieldDesc* desc, const FieldValue* const* row, const std::unique_ptr<ResultSet>* result,
         bool useUnicode)
      : desc_(desc), row_(row), result_(result), useUnicode_(useUnicode) {}

  const TMySQLFieldDesc& Desc() const { return *desc_; }
  const std::string& FieldName() const { return desc_->Name; }
  bool IsNull() const { return Value().isNull; }
  // The value's bytes as the field holds them (embedded zero bytes included); under UseUnicode
  // text is in the system ANSI code page.
  // Inline: the dump reads every value through it.
  std::string_view AsBytes() const {
    const FieldValue& v = Value();
    if (v.isNull) return {};
    if (!v.data) [[unlikely]]
      return SpooledAsBytes();
    if (useUnicode_ && desc_->FCharsetNr != 63) return TextAsAnsi(v);
    return v.Bytes();
  }
  // The value waits in the query's scratch file rather than in memory (TMyQuery::SpoolFolder):
  // read it in pieces with ReadSpooled. AsBytes and the others still give it whole.
  bool IsSpooled() const {
    const FieldValue& v = Value();
    return !v.isNull && !v.data;
  }
  // Its length in bytes, as the server sent it.
  size_t Length() const { return Value().length; }
  // Up to size bytes of a spooled value from position at in it, as the server sent them; fewer
  // only at its end.
  size_t ReadSpooled(uint64_t at, char* out, size_t size) const;
  std::string AsString() const { return std::string(AsBytes()); }
  // The value's bytes as the server sent them (in its character_set_results), whatever
  // UseUnicode says: names, definitions and other text that the engine passes on as they are. A
  // spooled value is read whole.
  std::string_view ServerBytes() const {
    const FieldValue& v = Value();
    if (v.isNull) return {};
    if (!v.data) [[unlikely]]
      return SpooledWhole();
    return v.Bytes();
  }
  // Text kinds as UTF-16.
  std::u16string AsWideString() const;
  int64_t AsInteger() const;
  // Requires a large-object kind; valid until the dataset moves.
  const TBlob& GetBlob() const;

 private:
  const FieldValue& Value() const { return (*row_)[desc_->FieldNo]; }
  std::string_view TextAsAnsi(const FieldValue& v) const;
  std::string_view SpooledWhole() const;
  std::string_view SpooledAsBytes() const;

  const TMySQLFieldDesc* desc_;
  const FieldValue* const* row_;              // the dataset's current row
  const std::unique_ptr<ResultSet>* result_;  // the dataset's streaming result, which spools
  bool useUnicode_;
  mutable std::string converted_;
  mutable std::string spooled_;  // a spooled value read whole
  mutable TBlob blob_;
};

}  // namespace db
