/*
 * Turns "HH:MM" slot texts into today's local times and picks the latest one already past that
 * still needs a run. SlotToday feeds MissedSlot. MissedSlot keeps only slots before the current
 * minute, then drops the latest of them when a complete run or this program's own last slot
 * already covers it. Both of those times come from the caller, so nothing here keeps state.
 */
#include "run/CatchUp.h"

#include "runfiles/RunFolder.h"

namespace run {
namespace {

// The caller has already checked the length, so both s[at] and s[at+1] exist; "24" with max 23, or
// "7x", fails.
bool TwoDigits(const std::string& s, size_t at, int max, int& value) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return value <= max;
}

}  // namespace

std::optional<std::time_t> SlotToday(const std::string& slot, std::time_t now) {
  int hour = 0, minute = 0;
  if (slot.size() != 5 || slot[2] != ':' || !TwoDigits(slot, 0, 23, hour) || !TwoDigits(slot, 3, 59, minute))
    return std::nullopt;
  std::tm t = runfiles::LocalTime(now);
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = 0;
  // With -1, mktime works out daylight saving for the slot's own hour rather than keeping the flag
  // of now.
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return when;
}

std::optional<std::time_t> MissedSlot(const std::array<std::string, 4>& slots, std::time_t now,
                                      std::optional<std::time_t> newestCompleteRun,
                                      std::optional<std::time_t> lastHandledSlot) {
  // This cuts now down to its minute, e.g. 125 becomes 120, so a slot equal to the current minute
  // is left out.
  const std::time_t currentMinute = now - now % 60;
  std::optional<std::time_t> latest;
  for (const std::string& slot : slots) {
    const std::optional<std::time_t> when = SlotToday(slot, now);
    if (when && *when < currentMinute && (!latest || *when > *latest)) latest = when;
  }
  if (!latest) return std::nullopt;
  if (newestCompleteRun && *newestCompleteRun >= *latest) return std::nullopt;
  if (lastHandledSlot && *lastHandledSlot >= *latest) return std::nullopt;
  return latest;
}

}  // namespace run
