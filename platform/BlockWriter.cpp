/*
 * Runs a producer–consumer pipeline: Take hands out blocks, reusing those in free_ or making new
 * ones up to kBlocks, and Hand queues filled ones. Run, on the thread, stores the queued blocks in
 * order and returns each one to free_. The first store failure is kept in failure_ and rethrown by
 * the next Take, Hand or Finish.
 */
#include "platform/BlockWriter.h"

namespace platform {

BlockWriter::BlockWriter(size_t blockBytes, Store store, std::function<void()> end)
    : blockBytes_(blockBytes), store_(std::move(store)), end_(std::move(end)) {
  thread_ = std::thread([this] { Run(); });
}

BlockWriter::~BlockWriter() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  handed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BlockWriter::ThrowIfFailed() {
  if (failure_) std::rethrow_exception(failure_);
}

Block BlockWriter::Take() {
  std::unique_lock lock(mutex_);
  // Blocks are made on demand, so a small file costs one.
  freed_.wait(lock, [this] { return failure_ || !free_.empty() || made_ < kBlocks; });
  ThrowIfFailed();
  if (!free_.empty()) {
    Block b = std::move(free_.back());
    free_.pop_back();
    // A reused block keeps its capacity; resetting size makes it read as empty.
    b.size = 0;
    return b;
  }
  ++made_;
  // made_ is counted under the lock, so concurrent Take calls cannot exceed kBlocks; the
  // allocation itself runs unlocked.
  lock.unlock();
  return Block{std::make_unique<char[]>(blockBytes_), 0};
}

void BlockWriter::Hand(Block block) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) {
      free_.push_back(std::move(block));
      ThrowIfFailed();
    }
    queue_.push_back(std::move(block));
  }
  handed_.notify_one();
}

void BlockWriter::Finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  handed_.notify_one();
  if (thread_.joinable()) thread_.join();
  ThrowIfFailed();
}

void BlockWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return abandoned_ || finishing_ || !queue_.empty(); });
    // Abandoning drops the queued blocks and skips end_, unlike finishing.
    if (abandoned_) return;
    if (queue_.empty()) break;  // finishing, everything stored
    Block block = std::move(queue_.front());
    queue_.pop_front();
    // The store runs unlocked so the producer can Take and Hand meanwhile.
    lock.unlock();
    std::exception_ptr failed;
    try {
      store_(block.bytes.get(), block.size);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    free_.push_back(std::move(block));
    if (failed) {
      // Later blocks would follow a gap in the file: they are dropped, and the dump hears of it.
      failure_ = failed;
      for (Block& b : queue_) free_.push_back(std::move(b));
      queue_.clear();
      freed_.notify_all();
      return;
    }
    freed_.notify_all();
  }
  lock.unlock();
  try {
    if (end_) end_();
  } catch (...) {
    lock.lock();
    failure_ = std::current_exception();
  }
}

}  // namespace platform
