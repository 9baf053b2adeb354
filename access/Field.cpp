/*
 * Reads a column's value from the dataset's current row. Under UseUnicode, text is converted to
 * the ANSI code page, and spooled values are read through the streaming result. The converted,
 * spooled and blob copies live in mutable members, so each returned view lasts only until the next
 * call of the same kind on this field.
 */
#include "access/Field.h"

#include <charconv>

#include "access/MySQLError.h"
#include "platform/CodePages.h"
#include "platform/TextEncoding.h"

namespace db {

// Under UseUnicode the connection speaks UTF-8; text reaches its users in the ANSI code page.
std::string_view TField::TextAsAnsi(const FieldValue& v) const {
  if (platform::SystemAnsiIsUtf8()) return v.Bytes();
  converted_ = platform::Utf8ToAnsi(v.Bytes());
  return converted_;
}

std::string_view TField::SpooledWhole() const {
  const size_t length = Value().length;
  spooled_.resize(length);
  // ReadSpooled may return fewer bytes than asked for, and the string is cut to what it gave.
  spooled_.resize(ReadSpooled(0, spooled_.data(), length));
  return spooled_;
}

std::string_view TField::SpooledAsBytes() const {
  const std::string_view bytes = ServerBytes();
  // Collation 63 is binary, and its bytes are never converted.
  if (!useUnicode_ || desc_->FCharsetNr == 63) return bytes;
  return TextAsAnsi({bytes.data(), bytes.size(), false});
}

size_t TField::ReadSpooled(uint64_t at, char* out, size_t size) const {
  if (!result_ || !*result_) throw std::logic_error("ReadSpooled: the dataset has no streaming result");
  return (*result_)->ReadSpooled(static_cast<size_t>(desc_->FieldNo), at, out, size);
}

std::u16string TField::AsWideString() const {
  if (Value().isNull) return {};
  return platform::Utf8ToUtf16(ServerBytes());
}

int64_t TField::AsInteger() const {
  const std::string_view s = ServerBytes();
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be a number: "12a", " 12", "+12" and a null value's empty bytes all throw.
  if (ec != std::errc() || end != s.data() + s.size())
    throw MySQLError(CR_UNKNOWN_ERROR,
                     "'" + std::string(s) + "' is not a valid integer value for field '" + desc_->Name + "'");
  return n;
}

const TBlob& TField::GetBlob() const {
  blob_.FIsUnicode = desc_->FDataType == TFieldKind::WideMemo;
  blob_.wide_.clear();
  blob_.bytes_ = {};
  if (blob_.FIsUnicode)
    blob_.wide_ = AsWideString();
  else
    blob_.bytes_ = AsBytes();
  return blob_;
}

}  // namespace db
