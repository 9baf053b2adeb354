/*
 * Gathers a row's values piece by piece into a RowStore while counting the bytes held. Once a
 * folder is set, a value that would push the row past kHeldRowLimit goes to a scratch file, and
 * the RowStore keeps an empty placeholder for it. File writes are buffered in pending_, and every
 * read flushes them first.
 */
#include "access/direct/LargeRow.h"

#include <algorithm>

#include "access/MySQLError.h"

namespace db::direct {
namespace {

// A scratch file's failure (a full disk) in the access layer's terms, naming the folder.
template <typename F>
auto InFile(F&& f) {
  try {
    return f();
  } catch (const platform::FileError& e) {
    throw MySQLError(CR_UNKNOWN_ERROR,
                     "Cannot keep a large value in a temporary file in \"" + e.Path() + "\": " + e.what());
  }
}

}  // namespace

LargeRow::LargeRow(size_t columns) : held_(columns), spooled_(columns) {}

void LargeRow::Clear() {
  held_.Clear();
  heldBytes_ = 0;
  std::fill(spooled_.begin(), spooled_.end(), Spooled());
  // The file's bytes are reused from its start by every row.
  pending_.clear();
  end_ = 0;
}

void LargeRow::Add(const ValuePiece& piece) {
  if (piece.column == 0 && piece.first) Clear();
  Spooled& s = spooled_[piece.column];
  if (piece.first) {
    held_.AppendPiece({}, piece.isNull, true);
    // The choice is made once per value, from the length its first piece announces. With 3 MiB
    // held, a 2 MiB value goes to the file (5 MiB > 4 MiB), while a 1 MiB value stays. Null values
    // always stay.
    if (folder_ && !piece.isNull && heldBytes_ + piece.length > kHeldRowLimit) {
      s = {true, end_, piece.length};
      if (!file_) file_ = InFile([&] { return std::make_unique<platform::files::ScratchFile>(*folder_); });
    } else {
      heldBytes_ += piece.length;
    }
  }
  if (s.in)
    ToFile(piece.bytes);
  else
    held_.AppendPiece(piece.bytes, piece.isNull, false);
}

void LargeRow::ToFile(std::string_view bytes) {
  if (pending_.size() + bytes.size() > kWriteBytes) WritePending();
  // A write of kWriteBytes or more goes straight to the file. By then the check above has emptied
  // pending_, so the bytes keep their order.
  if (bytes.size() >= kWriteBytes)
    InFile([&] { file_->WriteAt(end_, bytes.data(), bytes.size()); });
  else
    pending_.append(bytes);
  end_ += bytes.size();
}

void LargeRow::WritePending() {
  if (pending_.empty()) return;
  // end_ already counts the pending bytes, so they start pending_.size() before it.
  InFile([&] { file_->WriteAt(end_ - pending_.size(), pending_.data(), pending_.size()); });
  pending_.clear();
}

void LargeRow::Row(FieldValue* out) const {
  held_.Row(0, out);
  for (size_t c = 0; c < spooled_.size(); ++c)
    if (spooled_[c].in) out[c] = {nullptr, static_cast<size_t>(spooled_[c].length), false};
}

size_t LargeRow::ReadSpooled(size_t column, uint64_t at, char* out, size_t size) {
  const Spooled& s = spooled_.at(column);
  if (!s.in) throw std::logic_error("ReadSpooled: the value is not spooled");
  if (at >= s.length) return 0;
  // Clamps to the value's end: with length 10, at 8 and size 5, it reads 2 bytes.
  size = static_cast<size_t>(std::min<uint64_t>(size, s.length - at));
  WritePending();
  return InFile([&] { return file_->ReadAt(s.at + at, out, size); });
}

}  // namespace db::direct
