#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace runfiles {

// Seconds since the epoch; tests pass a fixed one.
using Clock = std::function<std::time_t()>;

// std::time(nullptr).
Clock SystemClock();

// The local calendar time of `when` (platform::LocalTime, so safe across threads).
// Throws std::runtime_error when the system cannot convert it.
std::tm LocalTime(std::time_t when);

// chosenFolder + delimiter (unless it already ends with one) + YYYYMMDDhhmmss + delimiter.
// An empty chosenFolder gives a folder in the root of the current drive ("/20231231235959/").
// The year has at least four digits.
std::string RunFolderName(std::string_view chosenFolder, const std::tm& localTime);

// RunFolderName for the clock's current local time. Only a name: CreateNewRunFolder makes a
// folder no other run shares.
std::string NewRunFolderName(std::string_view chosenFolder, const Clock& clock = SystemClock());

// Creates a run folder of its own below chosenFolder (UTF-8; created with its parents when
// missing) and returns its path as RunFolderName gives it, with the trailing delimiter. The
// folder is made with one exclusive creation, so two runs, in this process or another, never
// share one: while the name of the clock's second is taken (by a folder or anything else), the
// next second's name is tried. Never reuses an existing folder. Throws std::runtime_error naming
// the path and the system's reason, or when a day of names after the clock's are all taken.
std::string CreateNewRunFolder(std::string_view chosenFolder, const Clock& clock = SystemClock());

// Creates the folder path (UTF-8; its parent must exist) for its owner alone, whatever the umask.
// Returns false when something of that name exists and existingIsAnError is false; throws
// platform::FileError naming the path and the system's reason otherwise.
bool CreateOwnerOnlyFolder(const std::string& path, bool existingIsAnError = true);

// Creates path (UTF-8) and every missing parent; an existing folder is fine.
// Throws std::runtime_error naming the path and the system's reason.
void CreateFolderWithParents(const std::string& path);

}  // namespace runfiles
