#pragma once
// How long one I/O call may wait.
#include <chrono>

namespace db::direct {

using Clock = std::chrono::steady_clock;

// Until an absolute deadline, and no longer than idle without any byte moving (the idle limit
// restarts whenever data arrives).
struct TimeLimit {
  Clock::time_point deadline = Clock::time_point::max();
  std::chrono::milliseconds idle = std::chrono::milliseconds::max();
};

}  // namespace db::direct
