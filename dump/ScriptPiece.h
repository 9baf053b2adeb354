#pragma once
// A table's script in pieces, so that several connections can read its rows at once: the head
// (everything before the rows), the rows of key ranges, the tail. Written one after the other,
// the pieces are byte for byte the script that one BackupToStream of the table writes.
#include <cstdint>
#include <memory>
#include <string>

#include "dump/DumpSettings.h"

namespace dump {

enum class TScriptPart : uint8_t { Whole, Head, Rows, Tail };

struct TTablePlan;

// What the head found and the rows and the tail need.
struct TTableFrame {
  int64_t counted = 0;                     // COUNT(*) in the head
  std::shared_ptr<const TTablePlan> plan;  // the columns, read once by the head
};

struct TScriptPiece {
  TScriptPart part = TScriptPart::Whole;
  // Rows: follows "SELECT ... FROM name" (" WHERE ... ORDER BY ..."); the table's one-connection
  // read must return its rows in the same order as the pieces put together.
  std::u16string rowFilter;
  TTableFrame frame;     // Rows and Tail: the head's
  int64_t rowsRead = 0;  // Tail: the rows of every Rows piece, checked against frame.counted
};

// Rows pieces put together are one read's rows only where each row's line stands alone: one
// INSERT per row and no BEGIN/COMMIT batches (a statement or a batch could span a piece's end).
inline bool RowsSplitExactly(const TDumpSettings& settings) {
  return !settings.UseExtSyntax && settings.CommitBatchSize <= 0;
}

}  // namespace dump
