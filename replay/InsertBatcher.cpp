#include "replay/InsertBatcher.h"

namespace restore {

void InsertBatcher::Add(const InsertLine& line) {
  if (rows_ > 0 && (line.head != head_ || sql_.size() + 1 + line.tuple.size() + 1 > limit_)) Flush();
  if (rows_ == 0) {
    head_.assign(line.head);
    sql_.assign(line.head);
    sql_ += ' ';
  } else {
    sql_ += ',';
  }
  sql_.append(line.tuple);
  ++rows_;
}

void InsertBatcher::Flush() {
  if (rows_ == 0) return;
  sql_ += ';';
  const uint64_t rows = rows_;
  rows_ = 0;
  send_(sql_, rows);
  // A rare huge statement must not keep its memory for the rest of the script.
  if (sql_.capacity() > 2 * limit_) {
    std::string().swap(sql_);
    sql_.reserve(limit_ + 1);
  }
}

}  // namespace restore
