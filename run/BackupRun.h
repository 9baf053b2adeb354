#pragma once
// One backup run over all tables of a database, for the backup window and the command line
// alike: the run folder, the catalogue's list, one consistent snapshot, and each table's script
// through the run's file handling.
#include <string>

#include "access/MyConnection.h"
#include "dump/MyDump.h"
#include "run/KeyRanges.h"
#include "run/RunTypes.h"
#include "runfiles/RunFolder.h"

namespace run {

struct RunRequest {
  // Lists the tables; open. May be the dump's own connection.
  db::TMyConnection& catalogue;
  // Bound to the connection that reads the rows, with the caller's settings and progress handler.
  dump::TMyDump& dump;
  std::string database;      // whose tables are listed
  std::string chosenFolder;  // the run folder is created below it
  runfiles::Clock clock = runfiles::SystemClock();
  // Connections that read at once, all inside one snapshot: the dump's own and threads - 1 like
  // it. Fewer when the server refuses them or the snapshot lock (see SharedSnapshot.h).
  unsigned threads = 1;
  ChunkLimits chunking = ChunkLimits();
  // How long to wait for another run that writes into the same chosen folder.
  int lockWaitSeconds = 60;
  // Scripts stored as "<name>.sql.zst" (COMPACTAR, --compress).
  bool compress = false;
  // threads is the most: fewer read where this machine's cores cannot feed them (ReaderChoice.h).
  bool chooseReaders = false;
};

// Holds the chosen folder's lock, creates the run folder, lists the tables, holds the snapshot
// and writes every table, telling the observer as it goes and the chosen folder's run log
// (tarvix-backup.log) what happened. Throws (before any table is written) when the folder is
// held by another run, cannot be created, the list cannot be read, or TablesListed throws;
// everything later ends up in the result, which the observer also receives through RunFinished.
RunResult RunBackup(const RunRequest& request, RunObserver& observer);

}  // namespace run
