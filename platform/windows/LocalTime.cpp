#include "platform/LocalTime.h"

#include <stdexcept>
#include <string>

namespace platform {

std::tm LocalTime(std::time_t when) {
  std::tm result{};
  if (!(localtime_s(&result, &when) == 0))
    throw std::runtime_error("Cannot convert the time " + std::to_string(when) + " to local time");
  return result;
}

long UtcOffsetSeconds(std::time_t when) {
  std::tm local = LocalTime(when);
  // The local fields read as if they were UTC, less the moment itself.
  return static_cast<long>(_mkgmtime(&local) - when);
}

}  // namespace platform
