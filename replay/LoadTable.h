#pragma once
// Whether a table's rows may go through LOAD DATA LOCAL INFILE (LoadRows.h), as the server
// describes the table: only where every column stores the file's text exactly as it stores the
// INSERT's literal.
#include <optional>
#include <string>
#include <vector>

#include "access/MyConnection.h"
#include "replay/LoadRows.h"

namespace restore {

struct LoadTable {
  std::vector<LoadColumn> columns;  // in the table's order

  // The table's column of that name (names compare without regard to ASCII case); null if none.
  const LoadColumn* Find(const std::string& name) const;
};

// The table's columns when every one has a type of LoadKind and none is generated, and the table
// has no triggers (they would see the rows as the INSERTs give them, most likely, but a trigger
// may read what LOAD DATA sets otherwise); none otherwise. Asked on the replay's connection.
std::optional<LoadTable> AskLoadTable(db::TMyConnection& c, const std::string& table);

}  // namespace restore
