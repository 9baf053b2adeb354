#pragma once
// The row events of a binary log, read only as far as a replay needs: which table a Table_map
// names (and the same event under another database's name, its length and checksum made anew),
// which table a row event changes, whether it ends its statement, and how many rows it holds
// (found by the lengths of the values, which are never decoded).
// https://mariadb.com/kb/en/table_map_event/ , https://mariadb.com/kb/en/rows_event_v1v2-rows_compressed_event_v1/
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binlog/FormatDescription.h"

namespace binlog {

namespace type {
inline constexpr uint8_t kTableMap = 19;
inline constexpr uint8_t kWriteRowsV1 = 23;
inline constexpr uint8_t kUpdateRowsV1 = 24;
inline constexpr uint8_t kDeleteRowsV1 = 25;
inline constexpr uint8_t kWriteRows = 30;
inline constexpr uint8_t kUpdateRows = 31;
inline constexpr uint8_t kDeleteRows = 32;
inline constexpr uint8_t kAnnotateRows = 160;
inline constexpr uint8_t kBinlogCheckpoint = 161;
inline constexpr uint8_t kGtidList = 163;
inline constexpr uint8_t kWriteRowsCompressedV1 = 166;
inline constexpr uint8_t kDeleteRowsCompressed = 171;
}  // namespace type

enum class RowChange { Insert, Update, Delete };

// A row event of any version, compressed or not.
bool IsRowsEvent(uint8_t eventType);
RowChange ChangeOf(uint8_t eventType);

struct TableMap {
  uint64_t tableId = 0;
  std::string database, table;
  std::string columnTypes;         // one byte per column
  std::vector<uint16_t> metadata;  // per column, 0 for types without any
  size_t databaseAt = 0;           // where the database name's length byte stands in the event
};

// Throws std::runtime_error for an event too short for what it says it holds.
TableMap ParseTableMap(std::string_view event, const FormatDescription& format);

// The same Table_map event naming `database` instead: its size, next position and checksum made
// anew (the checksum when the format has one).
std::string WithDatabase(std::string_view event, const TableMap& map, std::string_view database,
                         const FormatDescription& format);

struct RowsEvent {
  uint64_t tableId = 0;
  bool endsStatement = false;
};

// The same row event marked as its statement's last (its checksum made anew), for a statement
// whose last row event was of a table left out.
std::string WithStatementEnd(std::string_view event, const FormatDescription& format);

RowsEvent ParseRowsEvent(std::string_view event, const FormatDescription& format);

// The rows an uncompressed row event holds; nothing when a column's type is one whose values'
// lengths are not known here, or the event is compressed.
std::optional<uint64_t> CountRows(std::string_view event, const FormatDescription& format, const TableMap& map);

}  // namespace binlog
