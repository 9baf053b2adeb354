#pragma once
// One run per chosen folder at a time, across processes (two users' sessions on one PC, the
// window and a scheduled tarvix-dump): a run holds a lock on a file in the chosen folder. The
// system releases it when its process ends, however it ends, so a lock never goes stale.
#include <string>

#include "platform/FileCalls.h"

namespace run {

inline constexpr const char* kFolderLockName = ".tarvix-backup.lock";

class FolderLock {
 public:
  // Waits up to waitSeconds for the lock, trying every second; throws std::runtime_error when
  // the folder stays held or the lock file cannot be made.
  FolderLock(const std::string& chosenFolder, int waitSeconds);

 private:
  platform::files::HeldFile held_;
};

}  // namespace run
