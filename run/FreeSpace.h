#pragma once
// Whether the chosen folder has room for a run like the previous one: a run that fills the disk
// half-way fails late and may take other programs down with it, so the operator hears of it
// before it starts.
#include <cstdint>
#include <optional>
#include <string>

namespace run {

struct SpaceShortage {
  uint64_t available = 0;    // bytes free for this user where the run goes
  uint64_t previousRun = 0;  // bytes of the newest complete run of the same database
};

// Nothing when there is room, no previous run to go by, or the free space cannot be told.
std::optional<SpaceShortage> CheckFreeSpace(const std::string& chosenFolder, const std::string& database);

// "12.3 MB", for messages.
std::string MegabytesText(uint64_t bytes);

}  // namespace run
