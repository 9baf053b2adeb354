#pragma once
// A table's rows read the way the dump reads them: its stored columns (generated ones left
// out) through a forward-only query of the access layer, so that the row digest sees the bytes
// the dump saw.
#include <cstdint>
#include <string>

#include "access/MyConnection.h"

namespace restore {

struct TableContent {
  uint64_t rows = 0;
  uint64_t digest = 0;
};

// The connection's default database holds the table.
TableContent ReadTableContent(db::TMyConnection& connection, const std::string& table);

}  // namespace restore
