#pragma once
// Archived logs are kept for the runs they can bring forward: a whole file that ends before the
// point of the oldest complete run of the same server below the runs folder is of no use and
// goes. Only the archive's own files are touched, never a link in their place.
#include <string>
#include <vector>

#include "access/ServerSettings.h"
#include "binlog/Archive.h"
#include "run/RunLog.h"

namespace binlog {

// "host:port" as the runs' manifests name their server.
std::string ServerIdentityOf(const db::ServerSettings& server);

// The binary-log file the oldest complete run of that server below runsFolder starts in; empty
// when there is none with a point.
std::string OldestNeededLog(const std::string& runsFolder, const std::string& server);

// Deletes the archived files before OldestNeededLog, each named in the log; returns their names.
// Nothing happens without a runs folder or a run with a point. Never throws.
std::vector<std::string> ApplyArchiveRetention(Archive& archive, const std::string& runsFolder,
                                               const std::string& server, run::RunLog& log) noexcept;

}  // namespace binlog
