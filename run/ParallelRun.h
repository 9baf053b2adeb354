#pragma once
// The tables of a run read by several connections of one snapshot. A worker thread per
// connection takes the next table in the catalogue's order, or the next key range of a large
// table that another worker has split; the run's own thread tells the observer what happens and
// asks it whether to stop, so every observer call still comes on the thread that called RunBackup.
#include <vector>

#include "access/MyConnection.h"
#include "run/BackupRun.h"

namespace run {

// Fills result.tables (in the catalogue's order), and result.stopped or result.failure.
// Rethrows what an observer call throws, after every worker has ended.
void WriteTablesInParallel(const RunRequest& request, const std::vector<db::TMyConnection*>& readers,
                           RunObserver& observer, RunResult& result);

}  // namespace run
