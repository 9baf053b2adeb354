#pragma once
// Joins consecutive one-row INSERT lines with the same head into one multi-row statement
// ("head (r1),(r2),…;") of at most a given size, so the server parses and commits far fewer
// statements. A line whose head differs, or that would pass the size, sends what is held first;
// a single line larger than the size goes alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "replay/InsertLine.h"

namespace restore {

class InsertBatcher {
 public:
  // send(sql, rows) runs one statement holding rows rows.
  using Send = std::function<void(std::string_view sql, uint64_t rows)>;

  // The statement's room is taken once, so that it never grows by doubling past the limit.
  InsertBatcher(size_t maxStatementBytes, Send send) : limit_(maxStatementBytes), send_(std::move(send)) {
    sql_.reserve(limit_ + 1);
  }

  void Add(const InsertLine& line);
  // Sends what is held, if anything.
  void Flush();
  bool Empty() const { return rows_ == 0; }

 private:
  size_t limit_;
  Send send_;
  std::string head_;
  std::string sql_;
  uint64_t rows_ = 0;
};

}  // namespace restore
