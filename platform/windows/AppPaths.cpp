#include "platform/AppPaths.h"

#include <optional>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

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

namespace {

// A known folder with "Tarvix\Admin.ini" below it, or nothing when the system has no such folder.
std::optional<std::string> AdminIniIn(REFKNOWNFOLDERID folder) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path))) return std::nullopt;
  std::string text = Utf16ToUtf8(reinterpret_cast<const char16_t*>(path));
  CoTaskMemFree(path);
  return text + "\\Tarvix\\Admin.ini";
}

}  // namespace

// An installed program never writes beside itself (Program Files): the file may also lie in the
// user's roaming folder or in the machine's program data, looked for in that order.
std::vector<std::string> AdminIniPlacesOfThisUser(std::string_view executableFolder) {
  std::vector<std::string> places{AdminIniPath(executableFolder)};
  for (REFKNOWNFOLDERID folder : {FOLDERID_RoamingAppData, FOLDERID_ProgramData})
    if (std::optional<std::string> place = AdminIniIn(folder)) places.push_back(*place);
  return places;
}

std::string UserStateFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {};
  const std::string folder = Utf16ToUtf8(reinterpret_cast<const char16_t*>(local));
  return folder + (EndsWithPathDelimiter(folder) ? "" : "\\") + "Tarvix\\";
}

}  // namespace platform
