/*
 * Converts a time_t to local calendar fields through reentrant localtime_r, throwing on failure;
 * the UTC offset comes from tm_gmtoff.
 */
#include "platform/LocalTime.h"

#include <stdexcept>
#include <string>

namespace platform {

std::tm LocalTime(std::time_t when) {
  std::tm result{};
  if (!(localtime_r(&when, &result) != nullptr))
    throw std::runtime_error("Cannot convert the time " + std::to_string(when) + " to local time");
  return result;
}

long UtcOffsetSeconds(std::time_t when) { return LocalTime(when).tm_gmtoff; }

}  // namespace platform
