/*
 * Parses a text row's length-prefixed values incrementally: each Feed supplies the next slice of
 * the payload, and Next consumes it one value piece at a time. A length prefix split across slices
 * is assembled over several calls in prefixWidth_, prefixHave_ and length_. A value split across
 * slices keeps its remaining count in valueLeft_. Start must come first for each row, and it
 * resets every field.
 */
#include "access/direct/TextRowReader.h"

#include <algorithm>
#include <string>

#include "access/MySQLError.h"
#include "access/direct/Wire.h"

namespace db::direct {
namespace {

// The wording of ParseTextRow's errors.
[[noreturn]] void MalformedRow(const std::string& why) {
  throw MySQLError(CR_MALFORMED_PACKET, "Malformed row: " + why);
}

}  // namespace

void TextRowReader::Start(size_t columns) {
  *this = TextRowReader();
  columns_ = columns;
}

void TextRowReader::Feed(std::string_view bytes, bool last) {
  rest_ = bytes;
  ended_ = last;
}

std::optional<ValuePiece> TextRowReader::Next() {
  for (;;) {
    if (column_ == columns_) {
      // Bytes after the last value are only counted here; they are reported once the final slice
      // has arrived.
      excess_ += rest_.size();
      rest_ = {};
      if (!ended_) return std::nullopt;
      if (excess_ > 0)
        MalformedRow("expected " + std::to_string(columns_) + " values (one per column), got " +
                     std::to_string(excess_) + " more bytes after them");
      complete_ = true;
      return std::nullopt;
    }
    if (inValue_) break;
    if (prefixWidth_ == 0) {
      if (rest_.empty()) {
        if (ended_)
          MalformedRow("expected " + std::to_string(columns_) + " values (one per column), got " +
                       std::to_string(column_));
        return std::nullopt;
      }
      const auto marker = static_cast<uint8_t>(rest_[0]);
      rest_.remove_prefix(1);
      if (marker == kNullMarker) return ValuePiece{static_cast<uint32_t>(column_++), true, true, true, {}, 0};
      if (marker == 0xFF) MalformedRow("invalid length-encoded integer prefix 0xFF");
      // A marker below kNullMarker is itself the length of a short value; 0xFC, 0xFD and any other
      // marker open a 2-, 3- or 8-byte prefix.
      if (marker < kNullMarker) {
        inValue_ = true;
        valueLeft_ = marker;
        valueTaken_ = 0;
        break;
      }
      prefixWidth_ = marker == 0xFC ? 2 : marker == 0xFD ? 3 : 8;
      prefixHave_ = 0;
      length_ = 0;
    }
    while (prefixHave_ < prefixWidth_ && !rest_.empty()) {
      // The prefix is little-endian and is taken byte by byte as slices allow: 0xFC 0x10 0x27
      // gives length 10,000.
      length_ |= uint64_t{static_cast<uint8_t>(rest_[0])} << (8 * prefixHave_++);
      rest_.remove_prefix(1);
    }
    if (prefixHave_ < prefixWidth_) {
      if (ended_) MalformedRow("truncated length of value " + std::to_string(column_ + 1));
      return std::nullopt;
    }
    prefixWidth_ = 0;
    inValue_ = true;
    valueLeft_ = length_;
    valueTaken_ = 0;
    break;
  }
  // Within a value: as much of it as this piece holds.
  if (valueLeft_ > 0 && rest_.empty()) {
    if (ended_)
      MalformedRow("value " + std::to_string(column_ + 1) + " needs " + std::to_string(valueTaken_ + valueLeft_) +
                   " bytes, " + std::to_string(valueTaken_) + " left");
    return std::nullopt;
  }
  // A zero-length value yields one piece that is both first and last, with no bytes.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(valueLeft_, rest_.size()));
  const ValuePiece piece{static_cast<uint32_t>(column_), false, valueTaken_ == 0, n == valueLeft_, rest_.substr(0, n),
                         valueTaken_ + valueLeft_};
  rest_.remove_prefix(n);
  valueLeft_ -= n;
  valueTaken_ += n;
  if (piece.last) {
    inValue_ = false;
    ++column_;
  }
  return piece;
}

}  // namespace db::direct
