#include "platform/AppPaths.h"

// What differs per system (the delimiter, the executable's own path, the places of this user)
// is in posix/AppPaths.cpp and windows/AppPaths.cpp.

namespace platform {

std::string AdminIniPath(std::string_view folder) {
  std::string path(folder);
  if (!path.empty() && !EndsWithPathDelimiter(path)) path += PathDelimiter();
  return path + "Admin.ini";
}

std::vector<std::string> AdminIniPlaces(std::string_view executableFolder, const char* xdgConfigHome, const char* home,
                                        std::string_view systemFolder) {
  std::vector<std::string> places{AdminIniPath(executableFolder)};
  // These places follow the Linux desktop's layout, so their delimiter is '/' everywhere.
  if (xdgConfigHome && *xdgConfigHome)
    places.push_back(AdminIniPath(std::string(xdgConfigHome) + "/tarvix/"));
  else if (home && *home)
    places.push_back(AdminIniPath(std::string(home) + "/.config/tarvix/"));
  places.push_back(AdminIniPath(systemFolder));
  return places;
}

}  // namespace platform
