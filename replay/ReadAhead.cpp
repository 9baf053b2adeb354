/*
 * Hands steps from a producer thread to one consumer through a bounded queue, guarded by one mutex
 * and one condition variable that wakes both sides on every change. The producer's emits block
 * while the queue is full. Run records the producer's end and any exception, and Next rethrows
 * that exception only after the queued steps are drained.
 */
#include "replay/ReadAhead.h"

#include <stdexcept>

namespace restore {

// A depth of zero becomes one so that Put can ever find room. thread_ is declared last, so every
// other member is set up before the producer starts.
ReadAhead::ReadAhead(Producer produce, size_t depth)
    : depth_(depth == 0 ? 1 : depth), thread_([this, produce = std::move(produce)] { Run(produce); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Put(Step&& step) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || ready_.size() < depth_; });
  if (stopping_) throw Stopped{};
  ready_.push_back(std::move(step));
  lock.unlock();
  changed_.notify_all();
}

void ReadAhead::Run(const Producer& produce) {
  std::exception_ptr failure;
  try {
    produce([this](Step&& step) { Put(std::move(step)); });
  } catch (const Stopped&) {
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    finished_ = true;
  }
  changed_.notify_all();
}

Step ReadAhead::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
  if (!ready_.empty()) {
    Step step = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return step;
  }
  if (failure_) std::rethrow_exception(failure_);
  // A producer ends with an End step; a consumer that asks past it has lost count.
  throw std::logic_error("read ahead past the end of the steps");
}

}  // namespace restore
