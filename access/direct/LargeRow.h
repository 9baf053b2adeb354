#pragma once
// The values of a row that comes value piece by value piece (one over kWholeRowLimit), gathered
// as they arrive. They are held in memory; once told to spool, a value that would take the row's
// held bytes past kHeldRowLimit waits in a scratch file instead, read back in pieces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/RowStore.h"
#include "access/Session.h"
#include "access/direct/TextRowReader.h"
#include "platform/FileCalls.h"

namespace db::direct {

class LargeRow {
 public:
  // What a spooling row holds in memory at most: a value that would pass it waits in the file.
  // Rows of a few MiB (a scanned document, a photo) stay in memory, as cheap as ever.
  static constexpr size_t kHeldRowLimit = size_t{4} << 20;

  explicit LargeRow(size_t columns);

  // From the next row on, values past kHeldRowLimit wait in a scratch file made in folder (empty:
  // the system's folder for temporary files), made when a value first needs it.
  void SpoolTo(std::string folder) { folder_ = std::move(folder); }
  // The next piece of the row; the first piece of column 0 begins a new row.
  void Add(const ValuePiece& piece);
  // The row's values (columns of them); a spooled one has no data and its length.
  void Row(FieldValue* out) const;
  // Up to size bytes of column's spooled value from position at in it; fewer only at its end.
  size_t ReadSpooled(size_t column, uint64_t at, char* out, size_t size);

 private:
  struct Spooled {
    bool in = false;
    uint64_t at = 0;  // where the value starts in the file
    uint64_t length = 0;
  };
  void Clear();
  void ToFile(std::string_view bytes);
  void WritePending();

  // Bytes for the file are gathered to this size before they are written.
  static constexpr size_t kWriteBytes = size_t{1} << 20;

  RowStore held_;
  size_t heldBytes_ = 0;
  std::vector<Spooled> spooled_;  // by column, for the current row
  std::optional<std::string> folder_;
  std::unique_ptr<platform::files::ScratchFile> file_;
  std::string pending_;  // bytes at the file's end not yet written
  uint64_t end_ = 0;     // the current row's bytes in the file, pending_ included
};

}  // namespace db::direct
