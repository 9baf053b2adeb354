#pragma once
// Our own one-row INSERT lines, as the dump writes them:
//   INSERT INTO name(col, col) VALUES (v,v);
// (also INSERT IGNORE INTO / REPLACE INTO, a bare or backticked name, with or without a column
// list). Such lines with the same head can be joined into one multi-row statement that inserts
// exactly the same rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/StatementReader.h"

namespace restore {

struct InsertLine {
  std::string_view head;   // "INSERT INTO name(col, col) VALUES"
  std::string_view tuple;  // "(v,v)"
};

// The head and value list of a one-row INSERT line; none for anything else (extended inserts,
// comments, other statements), which is then sent as it stands.
std::optional<InsertLine> ParseInsertLine(const Statement& statement);

// The parts of a plain "INSERT INTO" head of ParseInsertLine (not IGNORE or REPLACE, whose
// duplicates mean something else): the table and the column list as written, and the column
// names without their quotes. None for another head.
struct InsertHead {
  std::string_view table;    // "name" or "`name`"
  std::string_view columns;  // "col, col", or empty without a column list
  std::vector<std::string> names;
};
std::optional<InsertHead> SplitInsertHead(std::string_view head);

// The table an INSERT or REPLACE statement writes to, without its quotes; empty when the
// statement is not one.
std::string TableOfInsert(std::string_view statement);

}  // namespace restore
