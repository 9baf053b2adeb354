#pragma once
// Runs a producer of steps on a thread of its own, a few steps ahead of their consumer: the
// script is read, judged and joined while the server works on the statement before.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "replay/ScriptSteps.h"

namespace restore {

class ReadAhead {
 public:
  using Emit = std::function<void(Step&&)>;
  using Producer = std::function<void(const Emit&)>;

  // At most `depth` steps wait for the consumer; the producer waits for room.
  ReadAhead(Producer produce, size_t depth);
  // Stops the producer (its next emit returns it at once) and waits for its thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next step; when the producer threw, rethrows that once the steps before it are taken.
  Step Next();

 private:
  struct Stopped {};
  void Run(const Producer& produce);
  void Put(Step&& step);

  size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> ready_;
  std::exception_ptr failure_;
  bool finished_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace restore
