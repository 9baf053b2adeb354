#pragma once
// tarvix-dump --all: every table and view of the database, one script each, into a new run
// folder, from one consistent snapshot; a table that fails does not stop the others.
#include "access/MyConnection.h"
#include "dump/MyDump.h"
#include "tools/DumpArgs.h"

namespace tools {

// Returns the exit status: 0 when every table was written, 1 when any failed. The owner's
// alerts (args.alerts) are raised and delivered before it returns; they never change the status.
int BackupWholeDatabase(const DumpArgs& args, db::TMyConnection& connection, dump::TMyDump& dump);

// A run of --all that could not start (no server, no folder): the owner is told.
void TellRunNotStarted(const DumpArgs& args, const std::exception& why);

}  // namespace tools
