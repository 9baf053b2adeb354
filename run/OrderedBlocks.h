#pragma once
// The rows of a table's key ranges, read at once by several connections, written into its one
// script in key order. A range's blocks go straight to the script when it is that range's turn;
// before, they wait in memory while the run's budget allows, and their reader waits otherwise.
// The turn passes on only when a range's last block is written, so a reader whose turn it is
// never waits: the run always moves on.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dump/Stream.h"

namespace run {

// The bytes that blocks waiting for their turn may hold, across all tables of a run.
struct BlockBudget {
  size_t limit = 0;
  size_t used = 0;
};

// Thrown to a reader whose table failed meanwhile: it stops without a failure of its own.
class TableAbandoned : public std::runtime_error {
 public:
  TableAbandoned() : std::runtime_error("the table failed on another connection") {}
};

class OrderedBlocks {
 public:
  OrderedBlocks(dump::TStream& out, size_t rangeCount) : out_(out), ranges_(rangeCount) {}

  // Called under `lock`, the run's lock, which guards the budget and every table's blocks.
  // Writes or keeps the block (see above), waiting on `turn` while neither can be done; after a
  // range's last block (`last`, with the range's row count), the kept blocks of the ranges whose
  // turn follows are written. Throws TableAbandoned after Abandon, or what the stream throws.
  void Submit(std::unique_lock<std::mutex>& lock, std::condition_variable& turn, BlockBudget& budget, size_t range,
              std::string&& block, bool last, int64_t rows);
  // Drops the kept blocks; every later Submit throws TableAbandoned. Under the run's lock.
  void Abandon(BlockBudget& budget);

  bool AllWritten() const { return next_ == ranges_.size(); }
  int64_t RowsWritten() const { return rowsWritten_; }

 private:
  struct Kept {
    std::vector<std::string> blocks;
    bool complete = false;
    int64_t rows = 0;
  };
  void Write(const std::string& block);
  void WriteKept(Kept& kept, BlockBudget& budget);

  dump::TStream& out_;
  std::vector<Kept> ranges_;
  size_t next_ = 0;  // the range whose turn it is
  int64_t rowsWritten_ = 0;
  bool abandoned_ = false;
};

}  // namespace run
