/*
 * Writes a table's range blocks to its one stream in key order. Submit either writes at once (the
 * range's turn), keeps the block within the shared budget, or waits on `turn` until budget frees
 * or the turn arrives. Ending the current range moves the turn past every following range already
 * complete, flushing their kept blocks. Abandon empties every range and frees its budget.
 */
#include "run/OrderedBlocks.h"

namespace run {

void OrderedBlocks::Write(const std::string& block) {
  if (!block.empty()) out_.WriteBuffer(block.data(), block.size());
}

void OrderedBlocks::WriteKept(Kept& kept, BlockBudget& budget) {
  for (std::string& b : kept.blocks) {
    budget.used -= b.size();
    // Moved into a local copy, so each block's memory is released as soon as it is written, after
    // its bytes have already left the budget.
    const std::string taken = std::move(b);
    Write(taken);
  }
  kept.blocks.clear();
}

void OrderedBlocks::Submit(std::unique_lock<std::mutex>& lock, std::condition_variable& turn, BlockBudget& budget,
                           size_t range, std::string&& block, bool last, int64_t rows) {
  for (;;) {
    if (abandoned_) throw TableAbandoned();
    Kept& kept = ranges_.at(range);
    if (range == next_) {
      WriteKept(kept, budget);
      Write(block);
      // Kept blocks written free the budget that other readers may wait for.
      turn.notify_all();
      if (!last) return;
      // Rows are counted only with a range's last block; earlier blocks carry no count.
      rowsWritten_ += rows;
      // For example, with four ranges, range 0 ending while ranges 1 and 2 are complete in memory
      // and range 3 is not writes 1 and 2 and leaves next_ at 3.
      for (++next_; next_ < ranges_.size() && ranges_[next_].complete; ++next_) {
        WriteKept(ranges_[next_], budget);
        rowsWritten_ += ranges_[next_].rows;
      }
      return;
    }
    // A block that does not fit leaves the budget untouched, and the reader waits and retries from
    // the top.
    if (budget.used + block.size() <= budget.limit) {
      budget.used += block.size();
      kept.blocks.push_back(std::move(block));
      kept.complete = last;
      kept.rows = rows;
      return;
    }
    turn.wait(lock);
  }
}

void OrderedBlocks::Abandon(BlockBudget& budget) {
  abandoned_ = true;
  for (Kept& k : ranges_) {
    for (const std::string& b : k.blocks) budget.used -= b.size();
    k.blocks.clear();
  }
}

}  // namespace run
