#pragma once
// An order-independent digest of a table's rows: the wrapping 64-bit sum, over the rows, of the
// XXH3 64-bit hash of the row's values. A value is encoded as one byte 0 for NULL, or one byte 1,
// its length as 8 bytes little-endian and its bytes, exactly as the server sent them in the text
// protocol. Two reads of the same rows in any order give the same digest; a changed, missing or
// extra row changes it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/Session.h"

namespace dump {

// One value of a row: its bytes, or none for NULL.
using RowValue = std::optional<std::string_view>;

class RowDigest {
 public:
  void AddRow(std::span<const RowValue> values);
  // A row as a result set hands it out (ResultSet::fetch).
  void AddRow(const db::FieldValue* values, size_t count);
  // A row value by value, for one with a value that is read in pieces: for each value in order
  // AddValue, or BeginValue with its length and then its bytes through AddPiece; then EndRow.
  void AddValue(const RowValue& value) { value ? Bytes(*value) : Null(); }
  void BeginValue(uint64_t length);
  void AddPiece(std::string_view bytes);
  void EndRow();

  uint64_t Value() const { return sum_; }
  uint64_t Rows() const { return rows_; }
  // Value() as 16 lower-case hexadecimal digits.
  std::string Hex() const { return ToHex(sum_); }

  static std::string ToHex(uint64_t digest);

 private:
  void Null();
  void Bytes(std::string_view bytes);
  void Gather(std::string_view bytes);

  // A row is gathered here and hashed at once; only a row larger than kGatherLimit is hashed
  // in pieces instead, so that a large object is not copied.
  static constexpr size_t kGatherLimit = 64 * 1024;
  std::string row_;
  bool streaming_ = false;
  alignas(64) unsigned char state_[576];  // XXH3_state_t, kept opaque so callers need no xxhash.h
  uint64_t sum_ = 0;
  uint64_t rows_ = 0;
};

}  // namespace dump
