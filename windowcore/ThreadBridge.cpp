/*
 * Queues calls from worker threads and runs them in order when the window's thread calls Drain;
 * one mutex guards the queue, the counters and the abandoned flag. Calls are numbered as posted
 * and counted as run, so PostAndWait waits until the count reaches its number.
 */
#include "windowcore/ThreadBridge.h"

#include <utility>

namespace windowcore {

ThreadBridge::ThreadBridge(std::function<void()> wake) : wake_(std::move(wake)) {}

void ThreadBridge::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void ThreadBridge::Post(std::function<void()> call) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (abandoned_) return;
    queue_.push_back(std::move(call));
    ++posted_;
    // Wake only on empty to non-empty: Drain keeps looping until the queue is empty, so later
    // posts are picked up anyway.
    if (queue_.size() == 1) wake = wake_;
  }
  if (wake) wake();
}

void ThreadBridge::PostAndWait(std::function<void()> call) {
  unsigned long long ticket = 0;
  std::function<void()> wake;
  std::unique_lock<std::mutex> lock(mutex_);
  if (abandoned_) return;
  queue_.push_back(std::move(call));
  // FIFO order makes this number exact: with three posts, the worker waits until drained_ reaches
  // 3.
  ticket = ++posted_;
  if (queue_.size() == 1) wake = wake_;
  lock.unlock();
  if (wake) wake();
  lock.lock();
  ran_.wait(lock, [&] { return abandoned_ || drained_ >= ticket; });
}

void ThreadBridge::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!queue_.empty() && !abandoned_) {
    std::function<void()> call = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the call runs, so workers can post meanwhile.
    lock.unlock();
    call();
    lock.lock();
    // Counted once the call has run, so a waiting worker sees its effects.
    ++drained_;
    ran_.notify_all();
  }
}

void ThreadBridge::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  queue_.clear();
  ran_.notify_all();
}

}  // namespace windowcore
