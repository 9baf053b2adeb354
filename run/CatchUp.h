#pragma once
// Slots that passed while the program was not running (or the machine slept): with unattended
// runs configured, such a slot of today runs once, as soon as the program notices.
#include <array>
#include <ctime>
#include <optional>
#include <string>

namespace run {

// The time of today's slot "HH:MM" in local time, or nothing for a text of another form.
std::optional<std::time_t> SlotToday(const std::string& slot, std::time_t now);

// The latest slot of today before the current minute (the schedule's own tick serves the
// current one) that has no complete run since it and was not run by this program already
// (lastHandledSlot: the latest slot this program ran, scheduled or caught up). Nothing when
// there is none, so a missed period is caught up at most once.
std::optional<std::time_t> MissedSlot(const std::array<std::string, 4>& slots, std::time_t now,
                                      std::optional<std::time_t> newestCompleteRun,
                                      std::optional<std::time_t> lastHandledSlot);

}  // namespace run
