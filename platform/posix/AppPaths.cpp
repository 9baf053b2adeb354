/*
 * Gives the Linux answers to where the program, its admin INI files and its per-user state live.
 * They are taken from /proc/self/exe and from the XDG and HOME variables.
 */
#include "platform/AppPaths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

char PathDelimiter() { return '/'; }

bool EndsWithPathDelimiter(std::string_view path) { return !path.empty() && path.back() == '/'; }

std::string ExecutableFolder() {
  // The executable does not move while it runs.
  static const std::string folder = [] {
    std::error_code error;
    const std::string file = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // A read error, or a path without '/', gives an empty folder. Otherwise the trailing slash is
    // kept: "/opt/app/bin/run" gives "/opt/app/bin/".
    const auto cut = error ? std::string::npos : file.find_last_of('/');
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  }();
  return folder;
}

std::vector<std::string> AdminIniPlacesOfThisUser(std::string_view executableFolder) {
  return AdminIniPlaces(executableFolder, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME wins over HOME, and an empty variable counts as unset. When neither is set, the
  // result is empty.
  if (state && *state) return std::string(state) + (EndsWithPathDelimiter(state) ? "" : "/") + "tarvix/";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + (EndsWithPathDelimiter(home) ? "" : "/") + ".local/state/tarvix/";
  return {};
}

}  // namespace platform
