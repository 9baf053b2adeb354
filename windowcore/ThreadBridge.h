#pragma once
// Carries work from a window's worker thread to the window's own thread. The worker posts
// calls; the front end is woken (by its toolkit's own message) and drains them on the window's
// thread, in the order they were posted. A call posted with PostAndWait holds the worker until
// the window's thread has run it, so what the window shows keeps step with the worker where
// that matters (a table begins, its first line appears). Once abandoned (the window goes away),
// nothing more runs and no worker waits.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace windowcore {

class ThreadBridge {
 public:
  // wake is called on the posting thread whenever the queue turns non-empty; it must make the
  // window's thread call Drain() soon (a posted toolkit message), and must not block.
  explicit ThreadBridge(std::function<void()> wake = {});

  void SetWake(std::function<void()> wake);
  void Post(std::function<void()> call);
  // Returns once the call has run on the window's thread, or at once when the bridge is abandoned.
  void PostAndWait(std::function<void()> call);
  // On the window's thread: runs what is queued now.
  void Drain();
  // No further call runs; waiting workers go on.
  void Abandon();

 private:
  std::mutex mutex_;
  std::condition_variable ran_;
  std::deque<std::function<void()>> queue_;
  std::function<void()> wake_;
  bool abandoned_ = false;
  unsigned long long posted_ = 0;   // calls ever queued
  unsigned long long drained_ = 0;  // calls taken off the queue
};

}  // namespace windowcore
