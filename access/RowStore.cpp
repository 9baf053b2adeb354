/*
 * Keeps a buffered result as one byte string plus a Cell per value holding its offset, length and
 * null flag, with row i's cells beginning at i times the column count. The views Row returns point
 * into that string, so they hold only until the next append, Clear or ShrinkToFit.
 */
#include "access/RowStore.h"

namespace db {

void RowStore::Append(const FieldValue* values) {
  for (size_t i = 0; i < columns_; ++i) {
    // The offset is taken before the bytes are appended; a null data pointer is stored as an empty
    // run at that offset.
    cells_.push_back({bytes_.size(), values[i].length, values[i].isNull});
    bytes_.append(values[i].data ? values[i].data : "", values[i].length);
  }
}

void RowStore::AppendPiece(std::string_view bytes, bool isNull, bool first) {
  // Only the first piece opens a cell; later pieces lengthen the last one, so pieces of 3 and 5
  // bytes give one value of 8.
  if (first) cells_.push_back({bytes_.size(), 0, isNull});
  bytes_.append(bytes);
  cells_.back().length += bytes.size();
}

void RowStore::Clear() {
  bytes_.clear();
  cells_.clear();
}

void RowStore::ShrinkToFit() {
  bytes_.shrink_to_fit();
  cells_.shrink_to_fit();
}

void RowStore::Row(size_t i, FieldValue* out) const {
  // With 3 columns, row 2 reads cells 6 to 8.
  const Cell* c = &cells_[i * columns_];
  for (size_t k = 0; k < columns_; ++k) out[k] = {bytes_.data() + c[k].offset, c[k].length, c[k].isNull};
}

}  // namespace db
