#include "platform/NativePath.h"

namespace platform {

// A char8_t source is read as UTF-8 on every system: passed through on Linux, converted to
// UTF-16 on Windows.
std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace platform
