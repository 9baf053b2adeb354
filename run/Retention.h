#pragma once
// Keeping N complete runs below a chosen folder: after a run that completed, the oldest complete
// run folders go so that N remain, the new one included. Only folders this program wrote are
// ever touched: a 14-digit name with our manifest inside. An incomplete run goes only once N
// complete runs are newer than it; a folder without a manifest is never deleted.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "runfiles/RunFolder.h"

namespace run {

struct RunFolderEntry {
  std::string name;  // the 14 digits
  std::string path;  // with a trailing delimiter
  bool complete = false;
};

// The run folders below chosenFolder that hold our manifest, oldest first.
std::vector<RunFolderEntry> ListRunFolders(const std::string& chosenFolder);

// The local time a run folder's name stands for, or nothing for a name of another form.
std::optional<std::time_t> RunFolderTime(const std::string& name);

// Which of the runs to delete so that `keep` complete ones remain (keep 0: none).
std::vector<std::string> PlanRetention(const std::vector<RunFolderEntry>& runs, int keep);

struct RetentionResult {
  std::vector<std::string> deleted;   // paths
  std::vector<std::string> failures;  // "path: reason"
};

// Deletes what PlanRetention chooses; failures are reported, not thrown. Each deletion and each
// failure is also a line of the chosen folder's run log.
RetentionResult ApplyRetention(const std::string& chosenFolder, int keep, const runfiles::Clock& clock);

}  // namespace run
