#include "run/FreeSpace.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "platform/NativePath.h"
#include "run/Retention.h"

namespace run {

std::optional<SpaceShortage> CheckFreeSpace(const std::string& chosenFolder, const std::string& database) {
  std::optional<uint64_t> previous;
  // The list runs oldest first: the last one wins.
  for (const RunFolderEntry& r : ListRunFolders(chosenFolder))
    if (r.state == RunState::Complete && r.database == database) previous = r.bytes;
  if (!previous) return std::nullopt;
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(platform::NativePath(chosenFolder), ec);
  if (ec || space.available >= *previous) return std::nullopt;
  return SpaceShortage{space.available, *previous};
}

std::string MegabytesText(uint64_t bytes) {
  // Without the locale, as every figure of the run log.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / (1024.0 * 1024.0),
                                 std::chars_format::fixed, 1)
                       .ptr;
  return std::string(text, end) + " MB";
}

}  // namespace run
