#pragma once
// Gathers the rows of consecutive one-row "INSERT INTO" lines with the same head into the
// content of one LOAD DATA LOCAL INFILE statement (LoadRows.h) of about a given size.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "replay/InsertLine.h"
#include "replay/LoadTable.h"

namespace restore {

// The name our LOAD DATA statements give their file: the content is made in memory, and the
// session answers the server's request for this name only.
inline constexpr std::string_view kLoadFileName = "tarvix-restore-rows";

// A line whose values LOAD DATA would not store as its INSERT does: the table keeps its INSERTs.
class NotLoadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LoadBatcher {
 public:
  // send(statement, content, rows) runs one statement; it may take the texts (move from them).
  using Send = std::function<void(std::string& statement, std::string& content, uint64_t rows)>;

  LoadBatcher(const LoadTable& table, size_t contentLimit, Send send);

  // Whether lines of this head are loaded: a plain INSERT INTO of the table's columns. Throws
  // NotLoadable for a column the table lacks.
  bool Takes(std::string_view head);
  // A line of a head it takes. Throws NotLoadable when a value does not fit.
  void Add(const InsertLine& line, bool backslashes);
  void Flush();
  uint64_t Rows() const { return rows_; }  // held

 private:
  const LoadTable& table_;
  size_t limit_;
  Send send_;
  std::string head_;  // the last head asked about
  bool takes_ = false;
  std::string statement_;
  std::vector<const LoadColumn*> columns_;
  std::string content_;
  uint64_t rows_ = 0;
};

}  // namespace restore
