#include "runfiles/RunFolder.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/AppPaths.h"
#include "platform/FileFailure.h"
#include "platform/LocalTime.h"
#include "platform/NativePath.h"

namespace runfiles {

Clock SystemClock() {
  return [] { return std::time(nullptr); };
}

std::tm LocalTime(std::time_t when) { return platform::LocalTime(when); }

std::string RunFolderName(std::string_view chosenFolder, const std::tm& localTime) {
  // Large enough for any int fields, so the output is never cut short.
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);

  std::string name(chosenFolder);
  if (!platform::EndsWithPathDelimiter(name)) name += platform::PathDelimiter();
  name += stamp;
  name += platform::PathDelimiter();
  return name;
}

std::string NewRunFolderName(std::string_view chosenFolder, const Clock& clock) {
  return RunFolderName(chosenFolder, LocalTime(clock()));
}

std::string CreateNewRunFolder(std::string_view chosenFolder, const Clock& clock) {
  // A day of names: far beyond any number of runs started at once, and still an end.
  constexpr int kSecondsToTry = 24 * 60 * 60;
  if (!chosenFolder.empty()) CreateFolderWithParents(std::string(chosenFolder));
  std::time_t when = clock();
  for (int attempt = 0; attempt < kSecondsToTry; ++attempt, ++when) {
    const std::string path = RunFolderName(chosenFolder, LocalTime(when));
    if (CreateOwnerOnlyFolder(path, /*existingIsAnError=*/false)) return path;
  }
  throw std::runtime_error("Cannot create a run folder in \"" + std::string(chosenFolder) +
                           "\": every name for a day after the current time is taken");
}

bool CreateOwnerOnlyFolder(const std::string& path, bool existingIsAnError) {
  std::error_code error;
  // create_directory is one mkdir: it fails, rather than succeeds, for a folder that exists.
  if (std::filesystem::create_directory(platform::NativePath(path), error)) {
    // The owner's alone whatever the umask (on Windows the folder takes its parent's access list).
    std::filesystem::permissions(platform::NativePath(path), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    if (error)
      throw platform::FileError("Cannot restrict the folder \"" + path + "\" to its owner: " + error.message(),
                                {platform::FileAction::CreateFolder, path, error.message()});
    return true;
  }
  if (!error) error = std::make_error_code(std::errc::file_exists);
  if (error != std::errc::file_exists || existingIsAnError)
    throw platform::FileError("Cannot create the folder \"" + path + "\": " + error.message(),
                              {platform::FileAction::CreateFolder, path, error.message()});
  return false;
}

void CreateFolderWithParents(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(platform::NativePath(path), error);
  if (error)
    throw platform::FileError("Cannot create the folder \"" + path + "\": " + error.message(),
                              {platform::FileAction::CreateFolder, path, error.message()});
}

}  // namespace runfiles
