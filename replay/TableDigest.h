#pragma once
// A table's rows read by the dump itself, so that the row digest sees the bytes a backup of it
// would have seen.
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
