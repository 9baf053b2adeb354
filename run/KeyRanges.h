#pragma once
// The key ranges in which several connections read one large table at once. Only a table whose
// one-connection read returns its rows in key order is split: an InnoDB table read by a full
// scan of its clustered index, with an integer primary key of one column. Its ranges, read with
// ORDER BY that key and put one after the other, are that read row for row.
#include <cstdint>
#include <string>
#include <vector>

#include "access/MyConnection.h"
#include "dump/DumpSettings.h"
#include "dump/ScriptPiece.h"

namespace run {

// How large tables are split, and how much of their rows may wait in memory for their turn.
struct ChunkLimits {
  int64_t bytesPerChunk = int64_t{16} << 20;  // of the table's data, as the catalogue estimates it
  size_t maxChunks = 256;
  size_t blockBytes = size_t{1} << 20;  // a reader hands its rows on in blocks of this size
  size_t keptBytes = size_t{64} << 20;  // blocks waiting for their turn, all tables together
};

// The row filters (" WHERE ... ORDER BY ...", to follow the row query's FROM name) of the
// table's ranges in key order, or none when the table is read whole: it cannot be split exactly,
// the settings put rows in statements or batches that span a range's end, or it is small.
// `table` is a table of the connection's database, inside the run's snapshot.
std::vector<std::u16string> PlanKeyRanges(db::TMyConnection& connection, const std::u16string& table,
                                          const dump::TDumpSettings& settings, const ChunkLimits& limits);

// Where k - 1 boundaries cut [low, high] into k ranges of about equal width: strictly rising,
// above low and not above high (fewer when the span is narrow).
std::vector<int64_t> RangeBoundaries(int64_t low, int64_t high, size_t k);

}  // namespace run
