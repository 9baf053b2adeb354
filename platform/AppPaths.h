#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

char PathDelimiter();

// Whether the path ends with a delimiter (on Windows also '/').
bool EndsWithPathDelimiter(std::string_view path);

// Folder of the running executable, ending with a path delimiter, in UTF-8.
// Empty when the system cannot tell, so that paths built on it fall back to the working folder.
std::string ExecutableFolder();

// folder + a delimiter unless it ends with one + "Admin.ini".
std::string AdminIniPath(std::string_view folder);

// The places where Admin.ini is looked for, in order: beside the executable (a portable
// folder), the user's configuration folder ($XDG_CONFIG_HOME, or $HOME/.config, then
// "tarvix/"), the system's (systemFolder). Null or empty variables are skipped.
std::vector<std::string> AdminIniPlaces(std::string_view executableFolder, const char* xdgConfigHome, const char* home,
                                        std::string_view systemFolder = "/etc/tarvix/");

// AdminIniPlaces with this process's environment; on Windows only the executable's folder.
std::vector<std::string> AdminIniPlacesOfThisUser(std::string_view executableFolder);

// This user's folder for what the program keeps between runs ($XDG_STATE_HOME, or
// $HOME/.local/state, then "tarvix/"; on Windows %LOCALAPPDATA%\Tarvix\), ending with a
// delimiter; empty when the environment names none.
std::string UserStateFolder();

}  // namespace platform
