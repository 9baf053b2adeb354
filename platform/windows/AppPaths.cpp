#include "platform/AppPaths.h"

#include <windows.h>

#include "platform/TextEncoding.h"

namespace platform {
namespace {

std::string RealExecutablePath() {
  // The path can exceed MAX_PATH; the call reports truncation only by filling the buffer.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD written = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (written == 0) return {};
    if (written < size)
      return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), written));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

char PathDelimiter() { return '\\'; }

bool EndsWithPathDelimiter(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

std::string ExecutableFolder() {
  // The executable does not move while it runs.
  static const std::string folder = [] {
    const std::string file = RealExecutablePath();
    const auto cut = file.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  }();
  return folder;
}

// The Linux desktop's configuration places have no counterpart here.
std::vector<std::string> AdminIniPlacesOfThisUser(std::string_view executableFolder) {
  return {AdminIniPath(executableFolder)};
}

}  // namespace platform
