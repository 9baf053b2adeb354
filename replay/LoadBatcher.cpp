/*
 * Turns runs of one-row INSERT lines into LOAD DATA contents. Takes must be asked for each line's
 * head before Add, because a new head flushes what the old head held and resets the statement and
 * the column order the rows are written in. Add writes one row per line and sends once the content
 * reaches the limit.
 */
#include "replay/LoadBatcher.h"

namespace restore {

LoadBatcher::LoadBatcher(const LoadTable& table, size_t contentLimit, Send send)
    : table_(table), limit_(contentLimit), send_(std::move(send)) {}

bool LoadBatcher::Takes(std::string_view head) {
  // For a repeated head the cached answer is returned without parsing it again.
  if (head == head_) return takes_;
  // Held rows are sent before the columns change, with the statement of their own head.
  Flush();
  head_.assign(head);
  takes_ = false;
  columns_.clear();
  const std::optional<InsertHead> parts = SplitInsertHead(head);
  if (!parts) return false;
  if (parts->names.empty()) {
    // Without a column list, the values follow every column in the table's order.
    for (const LoadColumn& column : table_.columns) columns_.push_back(&column);
  } else {
    for (const std::string& name : parts->names) {
      const LoadColumn* column = table_.Find(name);
      if (!column) throw NotLoadable("the column " + name + " is not the table's");
      columns_.push_back(column);
    }
  }
  statement_ = "LOAD DATA LOCAL INFILE '" + std::string(kLoadFileName) + "' INTO TABLE " + std::string(parts->table) +
               std::string(kLoadFileForm);
  if (!parts->columns.empty()) statement_ += " (" + std::string(parts->columns) + ")";
  takes_ = true;
  return true;
}

void LoadBatcher::Add(const InsertLine& line, bool backslashes) {
  // The extra eighth gives room for the row that passes the limit just before the flush.
  if (content_.capacity() < limit_) content_.reserve(limit_ + limit_ / 8);
  if (!AppendLoadRow(line.tuple, columns_, backslashes, content_))
    throw NotLoadable("a value LOAD DATA would store otherwise");
  ++rows_;
  if (content_.size() >= limit_) Flush();
}

void LoadBatcher::Flush() {
  if (rows_ == 0) return;
  const uint64_t rows = rows_;
  rows_ = 0;
  // A copy is sent because send may move from it and statement_ serves the next batch.
  std::string statement = statement_;
  send_(statement, content_, rows);
  content_.clear();
  // A rare huge row must not keep its memory for the rest of the script.
  if (content_.capacity() > 2 * limit_) std::string().swap(content_);
}

}  // namespace restore
