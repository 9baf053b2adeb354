/*
 * Builds the lock file's path in the chosen folder and tries to hold it once a second until it is
 * held or the wait runs out.
 */
#include "run/FolderLock.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/AppPaths.h"

namespace run {

FolderLock::FolderLock(const std::string& chosenFolder, int waitSeconds) {
  std::string path = chosenFolder;
  if (!platform::EndsWithPathDelimiter(path)) path += platform::PathDelimiter();
  path += kFolderLockName;
  // With waitSeconds 3 there are four tries, at 0 to 3 seconds; with 0 there is a single try. A
  // failure to make the file throws at once, with no retry.
  for (int waited = 0;; ++waited) {
    try {
      if (held_.TryHold(path)) return;
    } catch (const platform::files::FileError& e) {
      throw std::runtime_error("cannot lock " + path + ": " + e.what());
    }
    if (waited >= waitSeconds)
      throw std::runtime_error("another backup is writing into " + chosenFolder + " (" + path +
                               " is held); gave up after " + std::to_string(waitSeconds) + " s");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace run
