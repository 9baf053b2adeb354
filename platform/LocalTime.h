#pragma once
// The local calendar time of a moment, safe across threads: localtime_r on Linux, localtime_s on
// Windows.
#include <ctime>

namespace platform {

// Throws std::runtime_error when the system cannot convert `when`.
std::tm LocalTime(std::time_t when);

// How far local time is ahead of UTC at `when`, in seconds (negative west of Greenwich).
long UtcOffsetSeconds(std::time_t when);

}  // namespace platform
