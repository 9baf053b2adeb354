/*
 * Deletes archived files that no complete run of the server needs any more. OldestNeededLog finds
 * the log file where a run starts, and Archive::DeleteBefore removes the whole files named before
 * it.
 */
#include "binlog/ArchiveRetention.h"

#include <exception>

#include "run/Retention.h"
#include "runfiles/BinlogPoint.h"
#include "runfiles/Manifest.h"

namespace binlog {

std::string ServerIdentityOf(const db::ServerSettings& server) { return run::ServerIdentity(server.host, server.port); }

std::string OldestNeededLog(const std::string& runsFolder, const std::string& server) {
  // Returns the first matching run in ListRunFolders' order. Runs whose binary-log point has
  // logging other than On are skipped.
  for (const run::RunFolderEntry& r : run::ListRunFolders(runsFolder)) {
    if (r.state != run::RunState::Complete || r.server != server) continue;
    const std::optional<runfiles::BinlogPoint> point =
        runfiles::ParseBinlogPoint(runfiles::ReadManifest(r.path).binlogJson);
    if (point && point->logging == runfiles::BinlogLogging::On) return point->file;
  }
  return {};
}

std::vector<std::string> ApplyArchiveRetention(Archive& archive, const std::string& runsFolder,
                                               const std::string& server, run::RunLog& log) noexcept {
  if (runsFolder.empty()) return {};
  try {
    const std::string needed = OldestNeededLog(runsFolder, server);
    // Without a needed log nothing is deleted, rather than everything.
    if (needed.empty()) return {};
    const std::vector<std::string> deleted = archive.DeleteBefore(needed);
    for (const std::string& name : deleted)
      log.Line("captura: retenção: apagado " + name + " (anterior ao backup mais antigo, que começa em " + needed +
               ")");
    return deleted;
  } catch (const std::exception& e) {
    log.Line("captura: retenção: não foi possível ler os backups em " + runsFolder + ": " + e.what());
    return {};
  }
}

}  // namespace binlog
